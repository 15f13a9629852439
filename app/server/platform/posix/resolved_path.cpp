// Where a served path leads on POSIX systems: its canonical path, and what stat says is there.
#include "app/server/resolved_path.h"

namespace amberlocker {
namespace fs = std::filesystem;

RealPath resolve_path(const fs::path& path, std::error_code& error) {
  fs::path real = fs::canonical(path, error);
  if (error) return {};
  const fs::file_type type = fs::status(real, error).type();
  if (error) return {};
  const EntryKind kind = type == fs::file_type::regular     ? EntryKind::file
                         : type == fs::file_type::directory ? EntryKind::directory
                                                            : EntryKind::none;
  return {kind, std::move(real)};
}

bool may_lead_elsewhere(const fs::directory_entry& entry, std::error_code& error) { return entry.is_symlink(error); }

bool names_itself(std::string_view) { return true; }

}  // namespace amberlocker
