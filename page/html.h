#pragma once
// The page document shown in the window: one HTML text with its style sheet and script, built
// into the program. The stored text holds one version placeholder in its subtitle.
#include <string>
#include <string_view>

namespace amberlocker {

// The placeholder that stands in the stored document where the version goes.
inline constexpr std::string_view PAGE_VERSION_PLACEHOLDER = "{{VERSION}}";

// The stored document text, placeholder included.
std::string_view page_template();

// The document with `version` in place of the one placeholder; every other byte unchanged.
std::string make_html(std::string_view version);

}  // namespace amberlocker
