#pragma once
// The HTML page that lists a served folder's entries.
#include <string>
#include <vector>

#include "app/server/request_path.h"

namespace amberlocker {

struct ListingEntry {
  std::string name;  // the entry's own name, as stored in the folder
  bool is_directory = false;
};

// A complete HTML document listing `entries` (sorted here by name, byte-wise) for the folder at
// `where`: each name HTML-escaped as the link's text, percent-encoded as its relative target,
// folders with a trailing '/'; a link to the parent folder except for the served folder itself.
// Linear in the total length of the names, apart from the sort.
std::string render_directory_listing(const RequestPath& where, std::vector<ListingEntry> entries);

}  // namespace amberlocker
