// The coin selector of the program's page in the real window: closed, it is drawn by the page like
// the other fields (their translucent face over the card, their border, its own padding) rather
// than by the web view's opaque control, and still shows that it opens; open, its list's items
// stand clear of the list's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page/html.h"
#include "tests/support/test_window.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

constexpr const char* TITLE = "AmberLocker v1.0.0";

struct Rgb {
  unsigned r = 0, g = 0, b = 0;
};
Rgb rgb_of(unsigned pixel) { return {(pixel >> 16) & 0xffu, (pixel >> 8) & 0xffu, pixel & 0xffu}; }
unsigned lightness(Rgb p) { return std::max({p.r, p.g, p.b}); }
bool close_to(Rgb a, Rgb b) {
  const auto near = [](unsigned x, unsigned y) { return (x > y ? x - y : y - x) <= 8; };
  return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b);
}
std::ostream& operator<<(std::ostream& out, Rgb p) { return out << "rgb(" << p.r << "," << p.g << "," << p.b << ")"; }

class CoinSelectorTest : public ::testing::Test {
 protected:
  CoinSelectorTest() {
    std::vector<Operation> operations;
    for (const auto& [name, arity] : std::vector<std::pair<const char*, std::size_t>>{{"unlock", 1},
                                                                                      {"create", 1},
                                                                                      {"start_mining", 1},
                                                                                      {"stop_mining", 0},
                                                                                      {"get_mining_stats", 0},
                                                                                      {"send", 3}}) {
      operations.push_back(
          answered_at_once(name, arity, [](const std::vector<std::string>&) { return std::string("{}"); }));
    }
    window_ = std::make_unique<testing::TestWindow>(
        testing::load_test_plugin(), testing::window_settings(TITLE, make_html("1.0.0")), std::move(operations));
    window_->wait_loaded();
    // The send tab, as the dashboard shows it; the boxes of the selector and the recipient field
    // in the window's pixels: left, top, right, bottom.
    boxes_ = json::parse(window_->evaluate(R"JS(
      document.getElementById("lockScreen").classList.add("hidden");
      document.getElementById("dashboard").classList.remove("hidden");
      showTab("send");
      // A mark in the window's corner, put in with the switch: a capture that shows it shows the tab.
      const mark = document.createElement("div");
      mark.style.cssText = "position: fixed; left: 0; top: 0; width: 8px; height: 8px; background: #ff00ff";
      document.body.appendChild(mark);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const box = (id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return [Math.round(r.left * devicePixelRatio), Math.round(r.top * devicePixelRatio),
                Math.round(r.right * devicePixelRatio), Math.round(r.bottom * devicePixelRatio)];
      };
      return {coin: box("sendCoin"), field: box("sendTo")};)JS"));
  }

  int coin(int i) const { return boxes_["coin"][i].get<int>(); }
  int field(int i) const { return boxes_["field"][i].get<int>(); }

  void idle() { window_->iterate(10ms); }

  std::unique_ptr<testing::TestWindow> window_;
  json boxes_;
};

TEST_F(CoinSelectorTest, ClosedItIsDrawnLikeTheOtherFieldsWithItsOwnPaddingAndAnArrow) {
  const int coin_y = (coin(1) + coin(3)) / 2;
  const int field_y = (field(1) + field(3)) / 2;
  const int face_x = coin(0) + (coin(2) - coin(0)) * 3 / 5;  // between the text and the arrow
  testing::WindowPixels pixels;
  // The page has drawn the tab once the corner's mark is on the screen (until then the window can
  // still show the lock screen, whose button stands where the tab has the selector).
  ASSERT_TRUE(window_->wait_until(
      [&] {
        pixels = window_->capture();
        return pixels.at(2, 2) == 0xff00ffU;
      },
      20s))
      << "the send tab is not on the screen";

  // The same translucent face over the card as the field below it, not an opaque one of its own.
  const Rgb face = rgb_of(pixels.at(face_x, coin_y));
  const Rgb field_face = rgb_of(pixels.at(face_x, field_y));
  EXPECT_TRUE(close_to(face, field_face)) << "the selector's face " << face << ", the field's " << field_face;

  // The same border: the brightest of the columns at the box's left edge, at mid-height.
  const auto edge = [&](int left, int y) {
    Rgb brightest;
    for (int x = left - 1; x <= left + 1; ++x) {
      const Rgb p = rgb_of(pixels.at(x, y));
      if (lightness(p) > lightness(brightest)) brightest = p;
    }
    return brightest;
  };
  EXPECT_TRUE(close_to(edge(coin(0), coin_y), edge(field(0), field_y)))
      << "the selector's border " << edge(coin(0), coin_y) << ", the field's " << edge(field(0), field_y);

  // Its text ("ETH") starts after its border and its own padding of 12px, as its style gives.
  int text_x = -1;
  for (int x = coin(0) + 2; x < face_x && text_x < 0; ++x) {
    for (int y = coin(1) + 2; y < coin(3) - 2; ++y) {
      if (lightness(rgb_of(pixels.at(x, y))) > 0xc0) {
        text_x = x;
        break;
      }
    }
  }
  EXPECT_GE(text_x - coin(0), 13) << "the text starts at " << text_x << ", the box at " << coin(0);
  EXPECT_LE(text_x - coin(0), 16) << "the text starts at " << text_x << ", the box at " << coin(0);

  // And it shows that it opens: a mark lighter than its face near its right end.
  unsigned mark = 0;
  for (int x = coin(2) - 30; x < coin(2) - 6; ++x) {
    for (int y = coin_y - 4; y <= coin_y + 4; ++y) mark = std::max(mark, lightness(rgb_of(pixels.at(x, y))));
  }
  EXPECT_GT(mark, lightness(face) + 0x30) << "no arrow on the selector";
}

// The open list is a window of its own, found on the display by its selected item, which is drawn
// in a band of the selection's colour across the list.
TEST_F(CoinSelectorTest, OpenItsItemsStandClearOfTheListsEdge) {
  const std::optional<std::string> main = testing::find_window(TITLE, [this] { idle(); });
  ASSERT_TRUE(main);
  ASSERT_EQ(testing::run_command(
                {"xdotool", "mousemove", "--window", *main, "--sync", std::to_string((coin(0) + coin(2)) / 2),
                 std::to_string((coin(1) + coin(3)) / 2), "click", "1"},
                [this] { idle(); })
                .status,
            0);
  const auto selection = [](testing::Rgb p) { return p.b > 120 && p.b > p.r + 80 && p.g < p.b; };
  std::optional<testing::Capture> screen;
  int band_top = -1, band_rows = 0;
  ASSERT_TRUE(window_->wait_until(
      [&] {
        screen = testing::capture_window("root", [this] { idle(); });
        if (!screen) return false;
        // The first run of at least 12 rows that are mostly the selection's colour.
        band_top = -1;
        band_rows = 0;
        for (int y = 0; y < screen->height; ++y) {
          int n = 0;
          for (int x = 0; x < screen->width; ++x) n += selection(screen->at(x, y)) ? 1 : 0;
          if (n >= 200) {
            if (band_rows == 0) band_top = y;
            if (++band_rows >= 12) return true;
          } else {
            band_rows = 0;
          }
        }
        return false;
      },
      20s))
      << "the list does not open";
  // The band's left end is the list's edge; the item's text (white) starts to the right of it.
  int edge = screen->width, text = screen->width;
  for (int y = band_top; y < band_top + band_rows; ++y) {
    for (int x = 0; x < screen->width; ++x) {
      const testing::Rgb p = screen->at(x, y);
      if (selection(p)) edge = std::min(edge, x);
      if (std::min({p.r, p.g, p.b}) > 0xd0) text = std::min(text, x);
    }
  }
  ASSERT_LT(text, screen->width) << "the selected item shows no text";
  EXPECT_GE(text - edge, 10) << "the item's text starts " << text - edge << "px from the list's edge";
  testing::run_command({"xdotool", "key", "Escape"}, [this] { idle(); });
}

}  // namespace
}  // namespace amberlocker
