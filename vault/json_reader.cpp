#include "vault/json_reader.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "vault/json_escape.h"
#include "vault/utf8.h"

namespace amberlocker {
namespace {

// Numbers are read in the "C" locale whatever the program's locale: the decimal point is '.'.
locale_t c_locale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

// The members of an object being read, with an index of their names: finding a name given again
// costs O(log n), so an object of n members is read in O(n log n). (The object's own lookup goes
// through its members one by one, which made reading an object of n members O(n^2).) The index
// holds the members' positions only, ordered by the names they point to; positions stay valid, as
// members are only ever appended.
class OpenObject {
 public:
  // The object's members as the list they are (the object's own operator[] looks a name up).
  using Members = SecureJson::object_t::Container;

  explicit OpenObject(SecureJson::object_t& object) : members_(&object), positions_(ByName{&object}) {}

  // The value of the member named `name`: the member that has that name already (a name given
  // again keeps its place, and its value is replaced), else a new last member.
  SecureJson& member(SecureString&& name) {
    const auto found = positions_.find(std::string_view(name));
    if (found != positions_.end()) return (*members_)[*found].second;
    members_->emplace_back(std::move(name), nullptr);
    positions_.insert(members_->size() - 1);
    return members_->back().second;
  }

 private:
  struct ByName {
    using is_transparent = void;
    const Members* members;
    std::string_view name(std::size_t position) const { return (*members)[position].first; }
    bool operator()(std::size_t a, std::size_t b) const { return name(a) < name(b); }
    bool operator()(std::string_view a, std::size_t b) const { return a < name(b); }
    bool operator()(std::size_t a, std::string_view b) const { return name(a) < b; }
  };

  Members* members_;
  std::set<std::size_t, ByName> positions_;
};

// A container not yet closed; `object` is set for an object.
struct OpenContainer {
  SecureJson* value;
  std::optional<OpenObject> object;
};

class Reader {
 public:
  explicit Reader(std::string_view text) noexcept : text_(text) {}

  // Reads the one value of the text into `root`. Containers are filled in place: `open_` holds
  // the containers not yet closed, innermost last, and `target` the value being read next. A
  // pointer to a member or element stays valid while it is read: its container grows only after.
  // (An object's members list may move as it grows; the object itself, and so the pointer to it
  // that its index keeps, does not.)
  bool read(SecureJson& root) {
    SecureJson* target = &root;
    for (;;) {
      skip_space();
      switch (peek()) {
        case '{':
          ++pos_;
          *target = SecureJson::object();
          skip_space();
          if (consume('}')) break;
          open_.push_back({target, OpenObject(target->get_ref<SecureJson::object_t&>())});
          if (!read_member_name(*open_.back().object, target)) return false;
          continue;
        case '[':
          ++pos_;
          *target = SecureJson::array();
          skip_space();
          if (consume(']')) break;
          open_.push_back({target, std::nullopt});
          target = &next_element(*target);
          continue;
        default:
          if (!read_scalar(*target)) return false;
          break;
      }
      // A value is complete: close the containers that end here, then go on to the next value.
      for (;;) {
        skip_space();
        if (open_.empty()) return pos_ == text_.size();
        OpenContainer& container = open_.back();
        if (consume(',')) {
          if (container.object) {
            skip_space();
            if (!read_member_name(*container.object, target)) return false;
          } else {
            target = &next_element(*container.value);
          }
          break;
        }
        if (!consume(container.object ? '}' : ']')) return false;
        open_.pop_back();
      }
    }
  }

 private:
  int peek() const noexcept { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }

  bool consume(char c) noexcept {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void skip_space() noexcept {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  static SecureJson& next_element(SecureJson& array) {
    array.push_back(nullptr);
    return array.back();
  }

  // A member name and its ':'; `target` becomes the member's value. A name given again keeps
  // the member's place, and its value is replaced.
  bool read_member_name(OpenObject& object, SecureJson*& target) {
    SecureString name;
    if (peek() != '"' || !read_string(name)) return false;
    skip_space();
    if (!consume(':')) return false;
    target = &object.member(std::move(name));
    return true;
  }

  bool read_scalar(SecureJson& value) {
    switch (peek()) {
      case '"': {
        SecureString text;
        if (!read_string(text)) return false;
        value = std::move(text);
        return true;
      }
      case 't':
        value = true;
        return read_literal("true");
      case 'f':
        value = false;
        return read_literal("false");
      case 'n':
        value = nullptr;
        return read_literal("null");
      default:
        return read_number(value);
    }
  }

  bool read_literal(std::string_view word) noexcept {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool read_digits() noexcept {
    const std::size_t start = pos_;
    while (peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  bool read_number(SecureJson& value) {
    const std::size_t start = pos_;
    const bool negative = consume('-');
    if (!consume('0') && !read_digits()) return false;
    bool whole = true;
    if (consume('.')) {
      whole = false;
      if (!read_digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      whole = false;
      ++pos_;
      if (!consume('+')) consume('-');
      if (!read_digits()) return false;
    }
    const SecureString number(text_.substr(start, pos_ - start));  // ended by a NUL, for strto*
    char* end = nullptr;
    if (whole) {
      errno = 0;
      if (negative) {
        const long long n = std::strtoll(number.c_str(), &end, 10);
        if (errno == 0) {
          value = static_cast<std::int64_t>(n);
          return true;
        }
      } else {
        const unsigned long long n = std::strtoull(number.c_str(), &end, 10);
        if (errno == 0) {
          value = static_cast<std::uint64_t>(n);
          return true;
        }
      }
    }
    // A fraction, an exponent, or a whole number beyond 64 bits.
    if (c_locale() == locale_t{}) return false;
    const double d = ::strtod_l(number.c_str(), &end, c_locale());
    if (!std::isfinite(d)) return false;
    value = d;
    return true;
  }

  bool read_hex4(std::uint32_t& unit) noexcept {
    if (!json_hex4_at(text_, pos_, unit)) return false;
    pos_ += 4;
    return true;
  }

  // After "\u": one code point, a surrogate pair written as two escapes.
  bool read_unicode_escape(SecureString& out) {
    std::uint32_t unit = 0;
    if (!read_hex4(unit) || is_low_surrogate(unit)) return false;
    if (is_high_surrogate(unit)) {
      std::uint32_t low = 0;
      if (!consume('\\') || !consume('u') || !read_hex4(low) || !is_low_surrogate(low)) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, static_cast<char32_t>(unit));
    return true;
  }

  // The number of bytes between the quote at pos_ and the closing quote (or the end of the text).
  std::size_t raw_string_length() const noexcept {
    std::size_t i = pos_ + 1;
    while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    return std::min(i, text_.size()) - pos_ - 1;
  }

  // A string, decoded into `out`. Its room is reserved first: decoding never makes text longer,
  // so the string never grows and leaves no partial copy behind.
  bool read_string(SecureString& out) {
    out.reserve(raw_string_length());
    ++pos_;  // the opening quote
    for (;;) {
      const int c = peek();
      if (c < 0x20) return false;  // the end of the text (-1), or a control character
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c >= 0x80) {
        const std::size_t start = pos_;
        char32_t code_point = 0;
        if (!next_code_point(text_, pos_, code_point)) return false;
        out.append(text_.substr(start, pos_ - start));
        continue;
      }
      ++pos_;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      const int escape = peek();
      ++pos_;
      if (escape == 'u') {
        if (!read_unicode_escape(out)) return false;
        continue;
      }
      const int plain = json_escaped_char(escape);
      if (plain < 0) return false;
      out.push_back(static_cast<char>(plain));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<OpenContainer> open_;
};

}  // namespace

std::optional<SecureJson> read_json(std::string_view text) {
  SecureJson value;
  if (!Reader(text).read(value)) return std::nullopt;
  return value;
}

}  // namespace amberlocker
