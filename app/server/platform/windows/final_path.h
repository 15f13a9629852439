#pragma once
// Where an open file or folder is, as Windows names it once every reparse point on the way is
// followed (GetFinalPathNameByHandleW): the real path of the served folder's Windows code, the
// same form for every path, so that two of them compare as text.
#include <windows.h>

#include <filesystem>

namespace amberlocker {

// The drive-letter form ("C:\served\file.txt", a share as "\\server\share\..."), without the
// "\\?\" prefix; empty when Windows cannot tell.
std::filesystem::path final_path_of(HANDLE handle);

}  // namespace amberlocker
