/*
 * Checks, prints and sets a file's permission bits through stat and chmod. Owner-only means
 * exactly 0600 here, so 0400 fails the check as 0644 does.
 */
#include "tests/support/owner_only.h"

#include <sys/stat.h>

#include <cstdio>

namespace amberlocker::testing {

bool is_owner_only(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  return (fs::status(path).permissions() & fs::perms::all) == (fs::perms::owner_read | fs::perms::owner_write);
}

std::string access_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "(no such file)";
  // Four octal digits and the closing zero take five bytes.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

void make_owner_only(const std::filesystem::path& path) { ::chmod(path.c_str(), 0600); }

}  // namespace amberlocker::testing
