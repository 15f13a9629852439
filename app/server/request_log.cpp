/*
 * Builds the log line field by field, passing each text through one escaping function and adding
 * the quotes and spaces between fields itself. A bare quote in the result is therefore always a
 * delimiter.
 */
#include "app/server/request_log.h"

#include "vault/hex.h"

namespace amberlocker {
namespace {

void append_field(std::string& out, std::string_view field) {
  if (field.empty()) {
    out += '-';
    return;
  }
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so that a literal "\x41" in a request cannot be mistaken for
    // an escaped byte. The two digits are the byte's halves: a tab, 0x09, gives 0 and 9.
    if (byte < 0x20 || byte > 0x7e || byte == '"' || byte == '\\') {
      out += "\\x";
      out += HEX_DIGITS[byte >> 4];
      out += HEX_DIGITS[byte & 0x0F];
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string format_request_log_line(std::string_view remote, std::string_view method, std::string_view target,
                                    std::string_view version, int status, std::string_view bytes,
                                    std::string_view note) {
  std::string out;
  out.reserve(32 + remote.size() + method.size() + target.size() + version.size());
  append_field(out, remote);
  out += " \"";
  append_field(out, method);
  out += ' ';
  append_field(out, target);
  out += ' ';
  append_field(out, version);
  out += "\" ";
  out += std::to_string(status);
  out += ' ';
  append_field(out, bytes);
  // An empty note is left out altogether, while an empty field elsewhere keeps its place as "-".
  if (!note.empty()) {
    out += ' ';
    append_field(out, note);
  }
  return out;
}

}  // namespace amberlocker
