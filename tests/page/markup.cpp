/*
 * Turns HTML text into a tree of elements and strings, and answers lookups on that tree by id, tag
 * and class. One forward pass reads the input, with a stack of open elements deciding where each
 * new node goes. Problems are added to the document's error list and do not throw, so a caller has
 * to look at that list to know whether the tree is whole. The lookups walk the finished tree and
 * change nothing.
 */
#include "tests/page/markup.h"

#include <algorithm>
#include <cctype>

#include "vault/ascii.h"

namespace amberlocker::test {
namespace {

// Elements without content or end tag. start_tag() keeps them off the stack, since no end tag
// would pop them.
bool is_void(std::string_view tag) {
  static constexpr std::string_view VOID_TAGS[] = {"area",  "base", "br",   "col",    "embed", "hr", "img",
                                                   "input", "link", "meta", "source", "track", "wbr"};
  return std::find(std::begin(VOID_TAGS), std::end(VOID_TAGS), tag) != std::end(VOID_TAGS);
}

bool is_raw_text(std::string_view tag) { return tag == "script" || tag == "style"; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_name_char(char c) {
  // std::isalnum is undefined for negative values, which a plain char can hold for bytes above
  // 0x7F, hence the cast.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == ':';
}

class Reader {
 public:
  Reader(std::string_view html, Document& doc) : in_(html), doc_(doc) { open_.push_back(&doc_.root); }

  void run() {
    while (at_ < in_.size()) {
      if (in_[at_] != '<') {
        text_until_tag();
      } else if (in_.substr(at_, 4) == "<!--") {
        // Tested before the plain "<!" case, which would stop at the first '>' and leave the rest
        // of "<!-- a > b -->" as text.
        const std::size_t end = in_.find("-->", at_ + 4);
        if (end == std::string_view::npos) return fail("comment left open");
        at_ = end + 3;
      } else if (in_.substr(at_, 2) == "<!") {
        const std::size_t end = in_.find('>', at_);
        if (end == std::string_view::npos) return fail("declaration left open");
        at_ = end + 1;
      } else if (in_.substr(at_, 2) == "</") {
        end_tag();
      } else {
        start_tag();
      }
    }
    // Innermost first. Index 0 is the root, which has no end tag.
    for (std::size_t i = open_.size(); i > 1; --i) fail("<" + open_[i - 1]->tag + "> left open");
  }

 private:
  void fail(std::string message) { doc_.errors.push_back(std::move(message)); }

  Element& current() { return *open_.back(); }

  // Text on both sides of a comment joins into one string: "a<!--x-->b" gives the single child
  // "ab".
  void add_text(std::string_view text) {
    if (text.empty()) return;
    auto& kids = current().children;
    if (!kids.empty() && std::holds_alternative<std::string>(kids.back())) {
      std::get<std::string>(kids.back()) += text;
    } else {
      kids.emplace_back(std::string(text));
    }
  }

  void text_until_tag() {
    const std::size_t end = std::min(in_.find('<', at_), in_.size());
    add_text(in_.substr(at_, end - at_));
    at_ = end;
  }

  std::string read_name() {
    const std::size_t start = at_;
    while (at_ < in_.size() && is_name_char(in_[at_])) ++at_;
    return ascii_lower(in_.substr(start, at_ - start));
  }

  void skip_space() {
    while (at_ < in_.size() && is_space(in_[at_])) ++at_;
  }

  void end_tag() {
    at_ += 2;
    const std::string name = read_name();
    skip_space();
    if (at_ >= in_.size() || in_[at_] != '>') return fail("malformed end tag </" + name + ">");
    ++at_;
    // A mismatched end tag pops nothing: for "<b><i></b>" the end tag is reported here, then run()
    // reports both i and b as left open.
    if (open_.size() > 1 && current().tag == name) {
      open_.pop_back();
    } else {
      fail("</" + name + "> does not close the open <" + current().tag + ">");
    }
  }

  void start_tag() {
    ++at_;
    auto element = std::make_unique<Element>();
    element->tag = read_name();
    element->parent = &current();
    if (element->tag.empty()) return fail("'<' that starts no tag");
    while (true) {
      skip_space();
      if (at_ >= in_.size()) return fail("<" + element->tag + "> left unfinished");
      if (in_[at_] == '>') break;
      if (in_[at_] == '/') {  // a self-closing slash means nothing in HTML; tolerate it
        ++at_;
        continue;
      }
      std::string name = read_name();
      if (name.empty()) return fail("stray character in <" + element->tag + ">");
      // Stays empty for an attribute without '=', so attribute() can tell present without a value
      // ("") from absent (nullopt).
      std::string value;
      skip_space();
      if (at_ < in_.size() && in_[at_] == '=') {
        ++at_;
        skip_space();
        if (at_ < in_.size() && (in_[at_] == '"' || in_[at_] == '\'')) {
          const char quote = in_[at_];
          const std::size_t end = in_.find(quote, at_ + 1);
          if (end == std::string_view::npos) return fail("attribute value left open");
          value = std::string(in_.substr(at_ + 1, end - at_ - 1));
          at_ = end + 1;
        } else {
          // An unquoted value ends at white space or '>', so a slash belongs to it: href=/a/>
          // gives "/a/".
          const std::size_t start = at_;
          while (at_ < in_.size() && !is_space(in_[at_]) && in_[at_] != '>') ++at_;
          value = std::string(in_.substr(start, at_ - start));
        }
      }
      // Reading goes on after this error: both copies are kept, and attribute() answers with the
      // first.
      if (element->attribute(name)) fail("attribute " + name + " repeated in <" + element->tag + ">");
      element->attributes.emplace_back(std::move(name), std::move(value));
    }
    ++at_;  // '>'

    // Taken before the move empties the unique_ptr. The Element stays where it is on the heap, so
    // the pointer remains valid for the stack.
    Element* placed = element.get();
    current().children.emplace_back(std::move(element));
    if (is_void(placed->tag)) return;
    // A '<' in a script, as in "if (a<b)", must not open a tag. Everything up to the matching end
    // tag becomes one string, and at_ stops on its "</" so that run() hands it to end_tag().
    if (is_raw_text(placed->tag)) {
      const std::string close = "</" + placed->tag;
      std::size_t end = at_;
      while (true) {
        end = in_.find("</", end);
        if (end == std::string_view::npos) return fail("<" + placed->tag + "> left open");
        if (ascii_lower(in_.substr(end, close.size())) == close) break;
        end += 2;
      }
      placed->children.emplace_back(std::string(in_.substr(at_, end - at_)));
      at_ = end;
      open_.push_back(placed);  // the end tag closes it
      return;
    }
    open_.push_back(placed);
  }

  std::string_view in_;
  Document& doc_;
  std::size_t at_ = 0;
  // Outermost first, with the root at the bottom, never popped, so current() has an element to
  // return. The pointers own nothing: an element belongs to its parent's children.
  std::vector<Element*> open_;
};

// Adds a parent before its children, which is document order. The starting element itself is left
// out.
void collect(const Element& e, std::vector<const Element*>& out) {
  for (const Node& n : e.children) {
    if (const auto* kid = std::get_if<std::unique_ptr<Element>>(&n)) {
      out.push_back(kid->get());
      collect(**kid, out);
    }
  }
}

}  // namespace

std::optional<std::string> Element::attribute(std::string_view name) const {
  for (const auto& [key, value] : attributes) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::vector<std::string> Element::classes() const {
  std::vector<std::string> out;
  const std::string all = attribute("class").value_or("");
  std::size_t at = 0;
  while (at < all.size()) {
    while (at < all.size() && is_space(all[at])) ++at;
    const std::size_t start = at;
    while (at < all.size() && !is_space(all[at])) ++at;
    // White space at the end of the value leaves start equal to at. Without this test " a " would
    // give "a" and an empty name.
    if (at > start) out.push_back(all.substr(start, at - start));
  }
  return out;
}

bool Element::has_class(std::string_view name) const {
  const auto all = classes();
  return std::find(all.begin(), all.end(), name) != all.end();
}

// Includes script and style content. Character references such as &amp; stay as written, since the
// reader decodes none.
std::string Element::text() const {
  std::string out;
  for (const Node& n : children) {
    if (const auto* s = std::get_if<std::string>(&n)) {
      out += *s;
    } else {
      out += std::get<std::unique_ptr<Element>>(n)->text();
    }
  }
  return out;
}

std::vector<const Element*> Element::child_elements() const {
  std::vector<const Element*> out;
  for (const Node& n : children) {
    if (const auto* kid = std::get_if<std::unique_ptr<Element>>(&n)) out.push_back(kid->get());
  }
  return out;
}

std::vector<const Element*> Element::descendants() const {
  std::vector<const Element*> out;
  collect(*this, out);
  return out;
}

const Element* Document::by_id(std::string_view id) const {
  for (const Element* e : all()) {
    // An element without an id gives nullopt, which equals no string, not even an empty one.
    if (e->attribute("id") == id) return e;
  }
  return nullptr;
}

std::vector<const Element*> Document::by_tag(std::string_view tag) const {
  std::vector<const Element*> out;
  for (const Element* e : all()) {
    if (e->tag == tag) out.push_back(e);
  }
  return out;
}

std::vector<const Element*> Document::by_class(std::string_view name) const {
  std::vector<const Element*> out;
  for (const Element* e : all()) {
    if (e->has_class(name)) out.push_back(e);
  }
  return out;
}

Document::Document(std::string_view html) { Reader(html, *this).run(); }

}  // namespace amberlocker::test
