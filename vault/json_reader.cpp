#include "vault/json_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/c_number.h"
#include "vault/json_escape.h"
#include "vault/utf8.h"

namespace amberlocker {
namespace {

// The members of an object as the list they are (the object's own lookup goes through its
// members one by one: reading n members through it took O(n^2)).
using Members = SecureJson::object_t::Container;

// An object is read by appending each member as it comes; once it is closed, a name given more
// than once keeps its first place and takes its last value. Finding such names takes one sort of
// the names, so an object of n members costs O(n log n); only an object that has such names is
// rebuilt.
void merge_names_given_again(SecureJson& object) {
  Members& members = object.get_ref<SecureJson::object_t&>();
  if (members.size() < 2) return;
  // The names (views, which stay in place while the list is not changed) with their positions,
  // sorted by a hash of the name, then the name, then the position: equal names end up side by
  // side in the order they came, and most comparisons are settled by the hash alone. Names whose
  // hashes collide are still told apart by their bytes, so the order costs O(n log n) comparisons
  // whatever the names are.
  struct Name {
    std::size_t hash;
    std::string_view text;
    std::size_t position;
  };
  std::vector<Name> names;
  names.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string_view text(members[i].first);
    names.push_back({std::hash<std::string_view>{}(text), text, i});
  }
  std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    if (a.text != b.text) return a.text < b.text;
    return a.position < b.position;
  });
  std::vector<bool> dropped;
  for (std::size_t first = 0; first < names.size();) {
    std::size_t last = first;
    while (last + 1 < names.size() && names[last + 1].hash == names[first].hash &&
           names[last + 1].text == names[first].text) {
      ++last;
    }
    if (last != first) {
      if (dropped.empty()) dropped.assign(members.size(), false);
      members[names[first].position].second = std::move(members[names[last].position].second);
      for (std::size_t i = first + 1; i <= last; ++i) dropped[names[i].position] = true;
    }
    first = last + 1;
  }
  if (dropped.empty()) return;
  // The names are const in their list, so the members that stay are put into a new one.
  Members kept;
  kept.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!dropped[i]) kept.emplace_back(members[i].first, std::move(members[i].second));
  }
  members.swap(kept);
}

// A container not yet closed.
struct OpenContainer {
  SecureJson* value;
  bool object;
};

class Reader {
 public:
  explicit Reader(std::string_view text) noexcept : text_(text) {}

  // Reads the one value of the text into `root`. Containers are filled in place: `open_` holds
  // the containers not yet closed, innermost last, and `target` the value being read next. A
  // pointer to a member or element stays valid while it is read: its container grows only after.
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
          open_.push_back({target, true});
          if (!read_member_name(*target, target)) return false;
          continue;
        case '[':
          ++pos_;
          *target = SecureJson::array();
          skip_space();
          if (consume(']')) break;
          open_.push_back({target, false});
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
            if (!read_member_name(*container.value, target)) return false;
          } else {
            target = &next_element(*container.value);
          }
          break;
        }
        if (!consume(container.object ? '}' : ']')) return false;
        if (container.object) merge_names_given_again(*container.value);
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

  // A member name and its ':'; `target` becomes the value of a new last member (a name given
  // again is merged when the object closes).
  bool read_member_name(SecureJson& object, SecureJson*& target) {
    SecureString name;
    if (peek() != '"' || !read_string(name)) return false;
    skip_space();
    if (!consume(':')) return false;
    Members& members = object.get_ref<SecureJson::object_t&>();
    members.emplace_back(std::move(name), nullptr);
    target = &members.back().second;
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
    double d = 0;
    if (!read_c_number(number.c_str(), d) || !std::isfinite(d)) return false;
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
