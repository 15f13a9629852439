#pragma once
// The path part of an HTTP request target, taken apart into plain names that can only lead
// downwards from the served folder. Pure text work: the file system is never consulted.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amberlocker {

struct RequestPath {
  // Decoded names, outermost first. Each is non-empty, is neither "." nor "..", and holds no
  // '/', '\\' or NUL byte. Empty for the served folder itself.
  std::vector<std::string> segments;
  // The target's path ended with '/' (always true for the served folder itself).
  bool trailing_slash = true;

  friend bool operator==(const RequestPath&, const RequestPath&) = default;
};

// Takes apart an origin-form target ("/a/b%20c?query"): the query and any fragment are dropped,
// empty segments (from "//") are skipped, each segment is percent-decoded on its own. Returns
// nothing when the target does not start with '/', holds a backslash, a malformed escape, a "."
// or ".." segment (plain or encoded), or a segment that decodes to something containing '/',
// '\\' or NUL.
std::optional<RequestPath> parse_request_path(std::string_view target);

// One name percent-encoded for use as a path segment or a relative link: every byte outside
// A-Z a-z 0-9 - . _ ~ becomes %XX.
std::string encode_path_segment(std::string_view name);

// The path in its encoded form, starting with '/', with a trailing '/' when `trailing_slash`.
std::string encode_request_path(const RequestPath& path);

// The path in its decoded form, for display: "/" + names joined by "/" (+ "/" when
// `trailing_slash`). Not escaped for any markup.
std::string display_request_path(const RequestPath& path);

}  // namespace amberlocker
