#pragma once
// The media type announced for a served file, chosen by its name's extension.
#include <filesystem>
#include <string_view>

namespace amberlocker {

// The Content-Type for `file`, from its last extension compared without regard to letter case;
// "application/octet-stream" for extensions not in the table and for names without one. Text
// types carry "; charset=utf-8".
std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace amberlocker
