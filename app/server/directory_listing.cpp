/*
 * Builds the page in one string, escaping each name in two ways: percent-encoded for the link,
 * HTML-escaped for the text. The links are relative, so they resolve properly only when the page's
 * own URL ends in '/'; answer_directory redirects to that form before it renders.
 */
#include "app/server/directory_listing.h"

#include <algorithm>
#include <string_view>

namespace amberlocker {
namespace {

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// `href` goes in verbatim, so the caller must pass it already encoded; only `text` is escaped
// here.
void append_link(std::string& out, std::string_view href, std::string_view text, bool is_directory) {
  out += "<li><a href=\"";
  out += href;
  if (is_directory) out += '/';
  out += "\">";
  append_escaped(out, text);
  if (is_directory) out += '/';
  out += "</a></li>\n";
}

}  // namespace

std::string render_directory_listing(const RequestPath& where, std::vector<ListingEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const ListingEntry& a, const ListingEntry& b) { return a.name < b.name; });

  RequestPath folder = where;
  folder.trailing_slash = true;
  const std::string title = display_request_path(folder);

  // Only a reservation; a low guess just costs a reallocation. A name byte takes up to three bytes
  // percent-encoded plus one as text, hence 4: a 10-byte name reserves 80.
  std::size_t estimate = 256 + 3 * title.size();
  for (const ListingEntry& entry : entries) estimate += 40 + 4 * entry.name.size();
  std::string out;
  out.reserve(estimate);

  out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Index of ";
  append_escaped(out, title);
  out += "</title>\n</head>\n<body>\n<h1>Index of ";
  append_escaped(out, title);
  out += "</h1>\n<ul>\n";
  if (!where.segments.empty()) append_link(out, "..", "..", true);
  for (const ListingEntry& entry : entries) {
    append_link(out, encode_path_segment(entry.name), entry.name, entry.is_directory);
  }
  out += "</ul>\n</body>\n</html>\n";
  return out;
}

}  // namespace amberlocker
