#include "app/host/text_array_reader.h"

#include "app/host/wipe.h"
#include "vault/json_escape.h"
#include "vault/utf8.h"

#include <algorithm>
#include <cstdint>

namespace amberlocker {
namespace {

// Deeper nesting than this is refused, so that hostile input cannot exhaust the stack.
constexpr int MAX_DEPTH = 64;

struct Failure {
  const char* reason;
  std::size_t offset;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::variant<JsonTextArray, JsonSyntaxError> read_document() {
    JsonTextArray& result = result_;
    skip_space();
    if (!consume('[')) return error({"expected an array", pos_});
    skip_space();
    if (consume(']')) return finish();
    for (;;) {
      skip_space();
      if (peek() == '"') {
        std::string decoded;
        if (!read_string(&decoded)) {
          wipe(decoded);
          return error(failure_);
        }
        result.elements.emplace_back(std::move(decoded));
        wipe(decoded);  // a short text moved out stays in the moved-from string's own buffer
      } else {
        if (!read_value(1)) return error(failure_);
        result.elements.emplace_back(std::nullopt);
      }
      skip_space();
      if (consume(',')) continue;
      if (consume(']')) return finish();
      return error({"expected ',' or ']'", pos_});
    }
  }

  // One object and nothing else around it but white space.
  bool read_object_document() {
    skip_space();
    if (peek() != '{' || !read_value(1)) return false;
    skip_space();
    return pos_ == text_.size();
  }

 private:
  std::variant<JsonTextArray, JsonSyntaxError> finish() {
    skip_space();
    if (pos_ != text_.size()) return error({"unexpected text after the array", pos_});
    return std::move(result_);
  }

  static std::variant<JsonTextArray, JsonSyntaxError> error(Failure failure) {
    return JsonSyntaxError{failure.reason, failure.offset};
  }

  bool fail(const char* reason, std::size_t offset) {
    failure_ = {reason, offset};
    return false;
  }

  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }

  bool consume(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void skip_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool read_literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return fail("invalid literal", pos_);
    pos_ += word.size();
    return true;
  }

  bool read_digits() {
    const std::size_t start = pos_;
    while (peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  bool read_number() {
    const std::size_t start = pos_;
    consume('-');
    if (consume('0')) {
      // A leading zero stands alone.
    } else if (!read_digits()) {
      return fail("invalid number", start);
    }
    if (consume('.') && !read_digits()) return fail("invalid number", start);
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (!consume('+')) consume('-');
      if (!read_digits()) return fail("invalid number", start);
    }
    return true;
  }

  bool read_value(int depth) {
    if (depth > MAX_DEPTH) return fail("nesting too deep", pos_);
    switch (peek()) {
      case '"':
        return read_string(nullptr);
      case '[':
        return read_container(']', depth);
      case '{':
        return read_container('}', depth);
      case 't':
        return read_literal("true");
      case 'f':
        return read_literal("false");
      case 'n':
        return read_literal("null");
      case -1:
        return fail("unexpected end of text", pos_);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return read_number();
        return fail("unexpected character", pos_);
    }
  }

  // An array (close ']') or an object (close '}'), checked but not kept.
  bool read_container(char close, int depth) {
    ++pos_;
    skip_space();
    if (consume(close)) return true;
    for (;;) {
      skip_space();
      if (close == '}') {
        if (peek() != '"') return fail("expected a member name", pos_);
        if (!read_string(nullptr)) return false;
        skip_space();
        if (!consume(':')) return fail("expected ':'", pos_);
        skip_space();
      }
      if (!read_value(depth + 1)) return false;
      skip_space();
      if (consume(',')) continue;
      if (consume(close)) return true;
      return fail(close == ']' ? "expected ',' or ']'" : "expected ',' or '}'", pos_);
    }
  }

  bool read_hex4(std::uint32_t* unit) {
    if (!json_hex4_at(text_, pos_, *unit)) return fail("invalid \\u escape", pos_);
    pos_ += 4;
    return true;
  }

  // After "\u" has been read: one code unit, or a surrogate pair written as two escapes.
  bool read_unicode_escape(std::string* out) {
    std::uint32_t unit = 0;
    if (!read_hex4(&unit)) return false;
    if (is_high_surrogate(unit) && text_.substr(pos_, 2) == "\\u") {
      const std::size_t before = pos_;
      pos_ += 2;
      std::uint32_t next = 0;
      if (!read_hex4(&next)) return false;
      if (is_low_surrogate(next)) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
      } else {
        pos_ = before;  // a lone high surrogate; the next escape stands on its own
      }
    }
    // A lone surrogate keeps the generalized (three-byte) form, which the vault refuses later.
    if (out != nullptr) append_utf8(*out, static_cast<char32_t>(unit));
    return true;
  }

  // One raw (unescaped) UTF-8 sequence starting with a byte >= 0x80, which must be well-formed.
  bool read_utf8_sequence(std::string* out) {
    const std::size_t start = pos_;
    char32_t code_point = 0;
    if (!next_code_point(text_, pos_, code_point)) return fail("invalid UTF-8", start);
    if (out != nullptr) out->append(text_.substr(start, pos_ - start));
    return true;
  }

  // The number of bytes between the quotes of the string starting at pos_ (or up to the end).
  std::size_t raw_string_length() const {
    std::size_t i = pos_ + 1;
    while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    return std::min(i, text_.size()) - pos_ - 1;
  }

  // A string value; decoded into *out unless out is NULL (then only checked).
  bool read_string(std::string* out) {
    const std::size_t start = pos_;
    if (out != nullptr) out->reserve(raw_string_length());  // decoding never grows a string
    ++pos_;                                                 // the opening quote
    for (;;) {
      const int c = peek();
      if (c == -1) return fail("unterminated string", start);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character in string", pos_);
      if (c >= 0x80) {
        if (!read_utf8_sequence(out)) return false;
        continue;
      }
      ++pos_;
      if (c != '\\') {
        if (out != nullptr) out->push_back(static_cast<char>(c));
        continue;
      }
      const int escape = peek();
      ++pos_;
      if (escape == 'u') {
        if (!read_unicode_escape(out)) return false;
        continue;
      }
      const int plain = json_escaped_char(escape);
      if (plain < 0) return fail("invalid escape", pos_ - 2);
      if (out != nullptr) out->push_back(static_cast<char>(plain));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  JsonTextArray result_;
  Failure failure_{"", 0};
};

}  // namespace

std::variant<JsonTextArray, JsonSyntaxError> parse_json_text_array(std::string_view json) {
  return Reader(json).read_document();
}

bool is_json_object_text(std::string_view json) { return Reader(json).read_object_document(); }

}  // namespace amberlocker
