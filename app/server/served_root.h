#pragma once
// The served folder: what a request path names under it, what a folder lists, and opening a file
// for streaming. Nothing outside the folder is ever named, listed or opened, also not through a
// symbolic link (a reparse point on Windows). Paths are the system's own (wide text on Windows),
// compared and named as UTF-8.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/server/directory_listing.h"
#include "app/server/read_only_file.h"
#include "app/server/request_path.h"
#include "app/server/resolved_path.h"

namespace amberlocker {

struct ServedEntry {
  EntryKind kind = EntryKind::none;
  std::filesystem::path path;  // its real place (resolve_path); empty when kind is none
};

class ServedRoot {
 public:
  // Resolves `root` to its real place (resolve_path). Throws std::filesystem::filesystem_error when
  // that fails and std::runtime_error when it is not a folder.
  explicit ServedRoot(const std::filesystem::path& root);

  // Whether the real path `path` (resolve_path) is the served folder or lies beneath it.
  bool contains(const std::filesystem::path& path) const;

  // What `request` names: a regular file or a folder whose real path lies under the served folder;
  // kind none for anything else (missing, outside, special files, names that the system reads as
  // something else).
  ServedEntry find(const RequestPath& request) const;

  // The entries of the served folder `directory` (a real path) that lead to a file or folder under
  // the served folder, their names in UTF-8, unsorted; nothing when it cannot be read.
  std::optional<std::vector<ListingEntry>> list(const std::filesystem::path& directory) const;

  // Opens a file that `find` answered; nothing when it is no longer a regular file under the
  // served folder or cannot be read.
  std::optional<ReadOnlyFile> open(const ServedEntry& file) const;

 private:
  std::filesystem::path root_;
  std::string root_text_;  // its UTF-8 text with '/' between names
};

}  // namespace amberlocker
