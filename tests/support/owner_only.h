#pragma once
// Files that only their owner may read and write: mode 0600 on POSIX systems; on Windows an access
// list that grants the user who runs the tests and no one else (but the local system account,
// which wine adds to the list of every file and which may read every file anyway).
#include <filesystem>
#include <string>

namespace amberlocker::testing {

bool is_owner_only(const std::filesystem::path& path);

// Who may do what with the file, for a test's message: its mode in octal ("0600"); on Windows its
// owner and access list in the system's text form ("O:...D:(A;;FA;;;S-1-5-21-...)").
std::string access_of(const std::filesystem::path& path);

// Makes the file so (chmod 0600; on Windows a protected access list for the user alone).
void make_owner_only(const std::filesystem::path& path);

}  // namespace amberlocker::testing
