#pragma once
// The served folder: what a request path names under it, what a folder lists, and opening a file
// for streaming. Nothing outside the folder is ever named, listed or opened, also not through a
// symbolic link.
#include <filesystem>
#include <optional>
#include <vector>

#include "app/server/directory_listing.h"
#include "app/server/read_only_file.h"
#include "app/server/request_path.h"

namespace amberlocker {

enum class EntryKind { none, file, directory };

struct ServedEntry {
  EntryKind kind = EntryKind::none;
  std::filesystem::path path;  // canonical; empty when kind is none
};

class ServedRoot {
 public:
  // Resolves `root` to its canonical form. Throws std::filesystem::filesystem_error when that
  // fails and std::runtime_error when it is not a folder.
  explicit ServedRoot(const std::filesystem::path& root);

  // Whether the canonical path `path` is the served folder or lies beneath it.
  bool contains(const std::filesystem::path& path) const;

  // What `request` names: a regular file or a folder whose canonical path lies under the served
  // folder; kind none for anything else (missing, outside, special files).
  ServedEntry find(const RequestPath& request) const;

  // The entries of the served folder `directory` (canonical) that lead to a file or folder under
  // the served folder, unsorted; nothing when it cannot be read.
  std::optional<std::vector<ListingEntry>> list(const std::filesystem::path& directory) const;

  // Opens a file that `find` answered; nothing when it is no longer a regular file under the
  // served folder or cannot be read.
  std::optional<ReadOnlyFile> open(const ServedEntry& file) const;

 private:
  std::filesystem::path root_;
  std::string root_text_;
};

}  // namespace amberlocker
