// The fallback server's request path resolver, on any request target: parse_request_path, the
// names it answers joined under the served folder as the server does, and the served folder's
// containment test for canonical paths. Besides crashes and sanitizer reports it checks that a
// resolved path is relative and plain (no "..", ".", separator or NUL in any name), that joining
// its names under the folder stays inside it, and that the path's encoded form reads back the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/server/request_path.h"
#include "app/server/served_root.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace fs = std::filesystem;
using amberlocker::RequestPath;

// A real folder for the containment test, with its canonical path: made once, never looked at
// again.
struct FuzzRoot {
  fs::path path;
  amberlocker::ServedRoot root;
};

const FuzzRoot& fuzz_root() {
  static const FuzzRoot* made = [] {
    std::string pattern = (fs::temp_directory_path() / "amberlocker-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* root = new FuzzRoot{fs::canonical(pattern), amberlocker::ServedRoot(pattern)};
    fs::remove(pattern);
    return root;
  }();
  return *made;
}

void check_resolved(const RequestPath& path) {
  fs::path relative;
  for (const std::string& name : path.segments) {
    FUZZ_CHECK(!name.empty() && name != "." && name != "..", "a name that is empty, \".\" or \"..\"");
    FUZZ_CHECK(name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos,
               "a name holds '/', '\\\\' or NUL");
    relative /= name;
  }

  const FuzzRoot& served = fuzz_root();
  const fs::path joined = served.path / relative;
  FUZZ_CHECK(served.root.contains(joined), "the joined path is not under the served folder");

  const std::string encoded = amberlocker::encode_request_path(path);
  for (const char c : encoded) {
    FUZZ_CHECK(c > 0x20 && c < 0x7F, "the encoded path holds a byte outside printable ASCII");
  }
  const std::optional<RequestPath> again = amberlocker::parse_request_path(encoded);
  FUZZ_CHECK(again && *again == path, "the encoded path does not read back the same");
  const std::string shown = amberlocker::display_request_path(path);
  FUZZ_CHECK(shown.find('\0') == std::string::npos && !shown.empty() && shown.front() == '/',
             "the shown path is malformed");
}

// The containment test on any path text: contained means the folder itself or a name below it.
void check_contains(std::string_view text) {
  const FuzzRoot& served = fuzz_root();
  const std::string& folder = served.path.native();
  if (!served.root.contains(fs::path(std::string(text)))) return;
  FUZZ_CHECK(text.substr(0, folder.size()) == folder, "contains() accepted a path outside the folder");
  FUZZ_CHECK(text.size() == folder.size() || text[folder.size()] == '/',
             "contains() accepted a sibling whose name starts with the folder's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  if (const std::optional<RequestPath> path = amberlocker::parse_request_path(target)) {
    FUZZ_CHECK(!target.empty() && target.front() == '/', "resolved a target that does not start with '/'");
    FUZZ_CHECK(!path->segments.empty() || path->trailing_slash, "the served folder without its slash");
    check_resolved(*path);
  }
  check_contains(target);
  std::string below = fuzz_root().path.native();
  below.append(target);
  check_contains(below);
  return 0;
}
