/*
 * Turns a JSON value, in secure memory or not, into ASCII text appended to the caller's buffer.
 * Both write_json overloads run the same template, which walks the value depth first and sends
 * member names and string values through write_string. When a string fails as UTF-8, the exception
 * leaves the text already appended in the buffer.
 */
#include "vault/json_text.h"

#include <string_view>

#include "vault/hex.h"
#include "vault/utf8.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

void put(SecureBytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void put_escape(SecureBytes& out, unsigned unit) {
  const char escape[] = {'\\',
                         'u',
                         HEX_DIGITS[(unit >> 12) & 0xF],
                         HEX_DIGITS[(unit >> 8) & 0xF],
                         HEX_DIGITS[(unit >> 4) & 0xF],
                         HEX_DIGITS[unit & 0xF]};
  put(out, std::string_view(escape, sizeof escape));
}

void write_string(std::string_view text, SecureBytes& out) {
  out.push_back('"');
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    if (!next_code_point(text, pos, cp)) throw VaultError("a text of the record is not valid UTF-8");
    switch (cp) {
      case U'"':
        put(out, "\\\"");
        break;
      case U'\\':
        put(out, "\\\\");
        break;
      case U'\b':
        put(out, "\\b");
        break;
      case U'\f':
        put(out, "\\f");
        break;
      case U'\n':
        put(out, "\\n");
        break;
      case U'\r':
        put(out, "\\r");
        break;
      case U'\t':
        put(out, "\\t");
        break;
      default:
        // U+007F falls outside this range and is written as an escape, like the controls without a
        // short form.
        if (cp >= 0x20 && cp <= 0x7E) {
          out.push_back(static_cast<std::uint8_t>(cp));
        } else if (cp <= 0xFFFF) {
          put_escape(out, static_cast<unsigned>(cp));
        } else {
          const unsigned v = static_cast<unsigned>(cp) - 0x10000;
          put_escape(out, 0xD800 | (v >> 10));
          put_escape(out, 0xDC00 | (v & 0x3FF));
        }
    }
  }
  out.push_back('"');
}

template <class Json>
void write_value(const Json& value, SecureBytes& out) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        if (!first) put(out, ", ");
        first = false;
        write_string(name, out);
        put(out, ": ");
        write_value(member, out);
      }
      out.push_back('}');
      break;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) put(out, ", ");
        first = false;
        write_value(element, out);
      }
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::string:
      // Taken by reference, so that no second copy of a possibly secret string is made.
      write_string(value.template get_ref<const typename Json::string_t&>(), out);
      break;
    default:  // numbers, booleans and null have one plain ASCII form
      put(out, value.dump());
      break;
  }
}

}  // namespace

void write_json(const SecureJson& value, SecureBytes& out) { write_value(value, out); }

void write_json(const nlohmann::ordered_json& value, SecureBytes& out) { write_value(value, out); }

}  // namespace amberlocker
