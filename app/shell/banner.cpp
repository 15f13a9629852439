/*
 * Composes the banner from UTF-8 box characters around a 47-column interior, with the padding of
 * each feature line supplied by hand.
 */
#include "app/shell/banner.h"

namespace amberlocker {
namespace {

// The unit is a string because a box character takes several bytes in UTF-8, which rules out the
// fill constructor of std::string.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// The frame, tick and gaps use 4 interior columns: 34 for the vault text plus 9 spaces makes 47.
// trailing_spaces must not be negative, since the cast would turn it into a huge length.
std::string feature(std::string_view text, int trailing_spaces) {
  return "\u2551  \u2713 " + std::string(text) + std::string(static_cast<std::size_t>(trailing_spaces), ' ') + "\u2551";
}

}  // namespace

std::array<std::string, 11> banner_lines(std::string_view version) {
  const std::string rule = repeat("\u2550", 47);
  return {
      "",
      "\u2554" + rule + "\u2557",
      "\u2551   AmberLocker v" + std::string(version) + " - Multi-Coin Wallet        \u2551",
      "\u2560" + rule + "\u2563",
      feature("Password-protected encrypted vault", 9),
      feature("Multi-coin support (30+ coins)", 13),
      feature("Built-in mining to cold storage", 12),
      feature("USB auto-launch on plug-in", 16),
      feature("Bootable OS wallet (optional)", 13),
      "\u255a" + rule + "\u255d",
      "    ",
  };
}

}  // namespace amberlocker
