/*
 * Hands out the built-in page as a view of static bytes and puts the version into a copy, which
 * stays unchanged if the placeholder is absent.
 */
#include "page/html.h"

#include "page/page_bytes.h"

namespace amberlocker {

std::string_view page_template() { return {reinterpret_cast<const char*>(page_bytes::DATA), page_bytes::SIZE}; }

std::string make_html(std::string_view version) {
  const std::string_view stored = page_template();
  std::string html(stored);
  const std::size_t at = stored.find(PAGE_VERSION_PLACEHOLDER);
  if (at != std::string_view::npos) {
    html.replace(at, PAGE_VERSION_PLACEHOLDER.size(), version);
  }
  return html;
}

}  // namespace amberlocker
