/*
 * Turns a request target into checked names and turns such names back into text. Parsing cuts off
 * the query, splits at '/', and only then decodes and checks each piece, so an encoded separator
 * can never create another level. The two writers share one rule for the slashes and differ only
 * in whether names are encoded.
 */
#include "app/server/request_path.h"

#include "vault/hex.h"

namespace amberlocker {
namespace {

// Decodes one raw segment; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out.push_back(raw[i]);
      continue;
    }
    // i is below the size here, so the subtraction cannot wrap. "%4" at the end leaves 2
    // characters and is refused.
    if (raw.size() - i < 3) return std::nullopt;
    const int high = hex_value(raw[i + 1]);
    const int low = hex_value(raw[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, which is '/'; is_plain_name then refuses the decoded name.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 is spelled out because a view made from the literal alone would stop before the
  // NUL.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

std::optional<RequestPath> parse_request_path(std::string_view target) {
  // Without a '?' or '#', end is npos and substr takes the whole target.
  const std::size_t end = target.find_first_of("?#");
  const std::string_view raw_path = target.substr(0, end);
  if (raw_path.empty() || raw_path.front() != '/') return std::nullopt;
  if (raw_path.find('\\') != std::string_view::npos) return std::nullopt;

  RequestPath path;
  path.trailing_slash = raw_path.back() == '/';
  std::size_t start = 1;
  // For "/a//b", start goes 1, 3, 4, 6 and yields "a", an empty piece that is skipped, and "b".
  // With a trailing slash, start reaches the size itself, where substr is still valid and gives an
  // empty piece.
  while (start <= raw_path.size()) {
    std::size_t slash = raw_path.find('/', start);
    if (slash == std::string_view::npos) slash = raw_path.size();
    const std::string_view raw = raw_path.substr(start, slash - start);
    start = slash + 1;
    if (raw.empty()) continue;
    // Decoded exactly once: "%252e" becomes the name "%2e", not a dot.
    std::optional<std::string> name = percent_decode(raw);
    if (!name || !is_plain_name(*name)) return std::nullopt;
    path.segments.push_back(std::move(*name));
  }
  // Every spelling of the root, such as "/" or "//", compares equal to a default RequestPath.
  if (path.segments.empty()) path.trailing_slash = true;
  return path;
}

std::string encode_path_segment(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::string encode_request_path(const RequestPath& path) {
  std::string out;
  for (const std::string& name : path.segments) {
    out += '/';
    out += encode_path_segment(name);
  }
  if (path.trailing_slash || out.empty()) out += '/';
  return out;
}

std::string display_request_path(const RequestPath& path) {
  std::string out;
  for (const std::string& name : path.segments) {
    out += '/';
    out += name;
  }
  if (path.trailing_slash || out.empty()) out += '/';
  return out;
}

}  // namespace amberlocker
