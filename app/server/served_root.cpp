#include "app/server/served_root.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "vault/path_text.h"

namespace amberlocker {
namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

}  // namespace

ServedRoot::ServedRoot(const fs::path& root) {
  std::error_code ec;
  RealPath real = resolve_path(root, ec);
  if (ec) throw fs::filesystem_error("cannot resolve the served folder", root, ec);
  root_ = std::move(real.path);
  root_text_ = path_text(root_);
  if (real.kind != EntryKind::directory) throw std::runtime_error(root_text_ + " is not a folder");
}

bool ServedRoot::contains(const fs::path& path) const {
  const std::string text = path_text(path);
  if (text.compare(0, root_text_.size(), root_text_) != 0) return false;
  return text.size() == root_text_.size() || root_text_.back() == kSeparator || text[root_text_.size()] == kSeparator;
}

ServedEntry ServedRoot::find(const RequestPath& request) const {
  fs::path candidate = root_;
  for (const std::string& name : request.segments) {
    if (!names_itself(name)) return {};
    candidate /= path_from_text(name);
  }
  std::error_code ec;
  RealPath real = resolve_path(candidate, ec);
  if (ec || real.kind == EntryKind::none || !contains(real.path)) return {};
  return {real.kind, std::move(real.path)};
}

std::optional<std::vector<ListingEntry>> ServedRoot::list(const fs::path& directory) const {
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return std::nullopt;
  std::vector<ListingEntry> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::directory_entry& entry = *it;
    std::error_code entry_ec;
    EntryKind kind = EntryKind::none;
    const bool elsewhere = may_lead_elsewhere(entry, entry_ec);
    if (entry_ec) continue;
    if (elsewhere) {
      const RealPath real = resolve_path(entry.path(), entry_ec);
      if (!entry_ec && contains(real.path)) kind = real.kind;
    } else {
      // The type comes from the folder read itself; no further system call per entry.
      if (entry.is_regular_file(entry_ec)) {
        kind = EntryKind::file;
      } else if (!entry_ec && entry.is_directory(entry_ec)) {
        kind = EntryKind::directory;
      }
    }
    if (entry_ec || kind == EntryKind::none) continue;
    entries.push_back({path_text(entry.path().filename()), kind == EntryKind::directory});
  }
  if (ec) return std::nullopt;
  return entries;
}

std::optional<ReadOnlyFile> ServedRoot::open(const ServedEntry& file) const {
  if (file.kind != EntryKind::file) return std::nullopt;
  std::optional<ReadOnlyFile> opened = ReadOnlyFile::open(file.path);
  // The path was resolved before opening; make sure that what got opened is still under the
  // served folder, whatever was renamed or relinked in between.
  if (opened && !contains(opened->current_path())) return std::nullopt;
  return opened;
}

}  // namespace amberlocker
