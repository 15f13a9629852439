/*
 * Pins the exact text of the start banner. The expected table is first checked against its own
 * character counts and a few raw bytes, so that a damaged literal shows up there, and is then
 * compared with what banner_lines returns. A second test shows that a longer version pushes the
 * right border out.
 */
#include "app/shell/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "vault/utf8.h"

namespace amberlocker {
namespace {

// Counts characters, not bytes: a frame character takes three bytes but counts once. Decoding that
// stops early leaves `pos` short of the end and fails the test.
std::size_t code_points(const std::string& text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (next_code_point(text, pos, cp)) ++count;
  EXPECT_EQ(pos, text.size()) << "not UTF-8: " << text;
  return count;
}

TEST(Banner, HasItsElevenLinesWithTheirOwnWidths) {
  const auto lines = banner_lines("1.0.0");
  const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 47; ++i) r += "═";
    return r;
  }();
  const std::pair<std::string, std::size_t> expected[11] = {
      {"", 0},
      {"╔" + rule + "╗", 49},
      {"║   AmberLocker v1.0.0 - Multi-Coin Wallet        ║", 51},
      {"╠" + rule + "╣", 49},
      {"║  ✓ Password-protected encrypted vault         ║", 49},
      {"║  ✓ Multi-coin support (30+ coins)             ║", 49},
      {"║  ✓ Built-in mining to cold storage            ║", 49},
      {"║  ✓ USB auto-launch on plug-in                ║", 48},
      {"║  ✓ Bootable OS wallet (optional)             ║", 48},
      {"╚" + rule + "╝", 49},
      {"    ", 4},
  };
  // The table itself: each line has its own width, and the frame and mark are the double-line
  // box-drawing characters and U+2713, whatever an editor made of the literals.
  for (std::size_t i = 0; i < 11; ++i)
    EXPECT_EQ(code_points(expected[i].first), expected[i].second) << "line " << i + 1;
  EXPECT_EQ(expected[1].first.substr(0, 3), "\xe2\x95\x94");
  // The mark starts at byte 5, after three bytes of frame and two spaces.
  EXPECT_EQ(expected[4].first.substr(5, 3), "\xe2\x9c\x93");
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(lines[i], expected[i].first) << "line " << i + 1;
}

TEST(Banner, TakesNoAccountOfTheVersionsWidth) {
  // Three characters more than "1.0.0", so the line grows from 51 to 54.
  EXPECT_EQ(banner_lines("10.20.30")[2], "║   AmberLocker v10.20.30 - Multi-Coin Wallet        ║");
}

}  // namespace
}  // namespace amberlocker
