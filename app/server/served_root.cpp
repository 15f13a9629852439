/*
 * Maps request names to real paths and lets through only what lies under the root. Each lookup
 * first resolves symbolic links with canonical and then compares the result with the root's text,
 * so a link is judged by its destination. A request goes through find, then list for a folder or
 * open for a file; open checks the location once more.
 */
#include "app/server/served_root.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace amberlocker {
namespace fs = std::filesystem;

namespace {

EntryKind kind_of(fs::file_type type) {
  if (type == fs::file_type::regular) return EntryKind::file;
  if (type == fs::file_type::directory) return EntryKind::directory;
  return EntryKind::none;
}

}  // namespace

// root_text_ is built from root_, which works because root_ is declared first in the class.
ServedRoot::ServedRoot(const fs::path& root) : root_(fs::canonical(root)), root_text_(root_.native()) {
  if (!fs::is_directory(root_)) throw std::runtime_error(root_.string() + " is not a folder");
}

bool ServedRoot::contains(const fs::path& path) const {
  const std::string& text = path.native();
  if (text.compare(0, root_text_.size(), root_text_) != 0) return false;
  // A matching prefix must end at a component boundary: with the root "/srv/a", "/srv/a/x" passes
  // and "/srv/ab" does not. The root "/" already ends in a slash, so any absolute path passes.
  return text.size() == root_text_.size() || root_text_.back() == '/' || text[root_text_.size()] == '/';
}

ServedEntry ServedRoot::find(const RequestPath& request) const {
  fs::path candidate = root_;
  // The names hold no '/', so appending one cannot replace the path as an absolute operand would.
  for (const std::string& name : request.segments) candidate /= name;
  std::error_code ec;
  fs::path real = fs::canonical(candidate, ec);
  if (ec || !contains(real)) return {};
  const EntryKind kind = kind_of(fs::status(real, ec).type());
  if (ec || kind == EntryKind::none) return {};
  return {kind, std::move(real)};
}

std::optional<std::vector<ListingEntry>> ServedRoot::list(const fs::path& directory) const {
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return std::nullopt;
  std::vector<ListingEntry> entries;
  // A failed increment makes the iterator equal to end, so the loop stops and the check after it
  // tells a read error from a finished folder.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::directory_entry& entry = *it;
    std::error_code entry_ec;
    EntryKind kind = EntryKind::none;
    // A link is listed under its own name but with the kind of its destination; broken links and
    // those leading outside are skipped.
    if (entry.is_symlink(entry_ec)) {
      const fs::path real = fs::canonical(entry.path(), entry_ec);
      if (!entry_ec && contains(real)) kind = kind_of(fs::status(real, entry_ec).type());
    } else if (!entry_ec) {
      // The type comes from the folder read itself; no further system call per entry.
      if (entry.is_regular_file(entry_ec)) {
        kind = EntryKind::file;
      } else if (!entry_ec && entry.is_directory(entry_ec)) {
        kind = EntryKind::directory;
      }
    }
    // An error on one entry drops that entry alone, not the whole listing.
    if (entry_ec || kind == EntryKind::none) continue;
    entries.push_back({entry.path().filename().string(), kind == EntryKind::directory});
  }
  if (ec) return std::nullopt;
  return entries;
}

std::optional<ReadOnlyFile> ServedRoot::open(const ServedEntry& file) const {
  if (file.kind != EntryKind::file) return std::nullopt;
  std::optional<ReadOnlyFile> opened = ReadOnlyFile::open(file.path);
#ifdef __linux__
  // The path was resolved before opening; make sure that what got opened is still under the
  // served folder, whatever was renamed or relinked in between.
  if (opened && !contains(opened->current_path())) return std::nullopt;
#endif
  return opened;
}

}  // namespace amberlocker
