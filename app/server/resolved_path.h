#pragma once
// Where a path of the served folder leads on this system: the system's own code
// (platform/<system>/resolved_path.cpp) behind what the served folder asks of it.
#include <filesystem>
#include <string_view>
#include <system_error>

namespace amberlocker {

enum class EntryKind { none, file, directory };

struct RealPath {
  EntryKind kind = EntryKind::none;  // none: something else than a regular file or a folder
  std::filesystem::path path;
};

// Where `path` leads, every symbolic link (every reparse point) on the way followed: its real place,
// in the one form that the system gives every real path (so that two of them compare as text), and
// what is there. `error` is set when the path leads nowhere.
RealPath resolve_path(const std::filesystem::path& path, std::error_code& error);

// Whether a folder's entry may lead elsewhere than the folder says (a symbolic link, a reparse
// point), so that its real place must be looked up; for any other entry, the folder's own record
// tells what it is. `error` is set when the system cannot tell.
bool may_lead_elsewhere(const std::filesystem::directory_entry& entry, std::error_code& error);

// Whether the system takes `name`, one plain name of a request path, for the entry of exactly that
// name in a folder. POSIX systems always do; Windows reads some names as something else (a device
// such as "NUL" or "COM1", a stream of a file after ':', a name without its trailing dots and
// spaces) or refuses them.
bool names_itself(std::string_view name);

}  // namespace amberlocker
