// The stored page document as text: the one version placeholder and its substitution, the
// embedded bytes against the source document, and the rule that the page loads nothing from
// outside itself.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "page/html.h"
#include "vault/ascii.h"

namespace amberlocker {
namespace {

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PageTemplate, HoldsOnePlaceholderDirectlyAfterTheSubtitleText) {
  const std::string_view page = page_template();
  ASSERT_EQ(count_of(page, PAGE_VERSION_PLACEHOLDER), 1U);
  EXPECT_EQ(count_of(page, "{{"), 1U) << "a second, misspelt placeholder";
  EXPECT_NE(page.find("<p class=\"subtitle\">Multi-Coin Hardware Wallet v{{VERSION}}</p>"), std::string_view::npos);
}

TEST(PageTemplate, EqualsTheSourceDocumentByteForByte) {
  std::ifstream in(AMBER_PAGE_SOURCE, std::ios::binary);
  ASSERT_TRUE(in) << "cannot open " << AMBER_PAGE_SOURCE;
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(page_template().size(), source.size());
  EXPECT_TRUE(page_template() == source) << "the built-in document is stale or altered";
}

TEST(MakeHtml, ReplacesThePlaceholderAndNothingElse) {
  const std::string_view page = page_template();
  const std::size_t at = page.find(PAGE_VERSION_PLACEHOLDER);
  ASSERT_NE(at, std::string_view::npos);
  const std::string_view before = page.substr(0, at);
  const std::string_view after = page.substr(at + PAGE_VERSION_PLACEHOLDER.size());

  // Versions that a careless substitution would mangle: empty, the placeholder itself, markup,
  // escape-like and multi-byte text.
  const std::string_view versions[] = {
      "1.0.0", "", "10.20.30-rc.1", "{{VERSION}}", "<b>&amp;</b>", "\\1 $& %s", "v\xC3\xA9\xF0\x9F\x94\x90"};
  for (const std::string_view version : versions) {
    SCOPED_TRACE(std::string("version \"") + std::string(version) + "\"");
    const std::string html = make_html(version);
    ASSERT_EQ(html.size(), page.size() - PAGE_VERSION_PLACEHOLDER.size() + version.size());
    EXPECT_EQ(std::string_view(html).substr(0, at), before);
    EXPECT_EQ(std::string_view(html).substr(at, version.size()), version);
    EXPECT_EQ(std::string_view(html).substr(at + version.size()), after);
    // The document's own title does not follow the version.
    EXPECT_EQ(count_of(html, "<title>AmberLocker v1.0</title>"), 1U);
  }
}

TEST(MakeHtml, TheShippedVersionReadsInTheSubtitle) {
  const std::string html = make_html("1.0.0");
  EXPECT_NE(html.find("Multi-Coin Hardware Wallet v1.0.0</p>"), std::string::npos);
  EXPECT_EQ(html.find(PAGE_VERSION_PLACEHOLDER), std::string::npos);
}

TEST(PageTemplate, RefersToNothingOutsideItself) {
  const std::string page = ascii_lower(page_template());
  // Any of these would make the web view fetch or link something: a file, a font, an address.
  const std::string_view forbidden[] = {
      "src=",        "href=",      "srcset=",     "@import",   "@font-face", "url(",    "<link",          "<img",
      "<iframe",     "<object",    "<embed",      "<base",     "<video",     "<audio",  "http:",          "https:",
      "ftp:",        "file:",      "ws://",       "wss://",    "fetch(",     "import(", "xmlhttprequest", "websocket",
      "eventsource", "sendbeacon", "window.open", "location.", "action="};
  for (const std::string_view what : forbidden) {
    EXPECT_EQ(page.find(what), std::string::npos) << "the page contains \"" << what << "\"";
  }
}

}  // namespace
}  // namespace amberlocker
