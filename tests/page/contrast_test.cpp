// The page's colours as the screen shows them: every text of every screen, tab and mining state
// measured against what lies behind it, pixel by pixel, in the real window under a private Xvfb
// display. Built twice: as it is, in the page's own look, which the high-contrast rules leave
// exactly as it was; and with AMBER_HIGH_CONTRAST, whose process runs under the toolkit's
// HighContrast theme (the web view then reports prefers-contrast: more), where every text reaches
// 4.5 : 1 (large text 3 : 1), the fields' borders 3 : 1, and the focus ring stays.
//
// How a text is measured: the window is captured as it shows, and again with every text drawn
// transparent (what lies behind the text, gradients and cards included). The pixels where the two
// differ are the text's; its contrast is the lowest, over those pixels, of the text's colour
// against the pixel behind it. Text painted with a gradient (the heading, the balance) has no one
// colour: its own pixels stand for it, the strongest of them against what lies behind. Symbols
// that are pictures (emoji) are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/page/page_driver.h"
#include "tests/support/test_window.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

#ifdef AMBER_HIGH_CONTRAST
constexpr bool HIGH_CONTRAST = true;
#else
constexpr bool HIGH_CONTRAST = false;
#endif

// The display, and the theme that the desktop asks for, before the first window.
class ThemedDisplay : public testing::XvfbEnvironment {
 public:
  void SetUp() override {
    if (HIGH_CONTRAST) {
      setenv("GTK_THEME", "HighContrast", 1);
    } else {
      unsetenv("GTK_THEME");
    }
    testing::XvfbEnvironment::SetUp();
  }
};
const auto* const display = ::testing::AddGlobalTestEnvironment(new ThemedDisplay);

// What the comparison of the page's own look with and without the high-contrast rules leaves aside:
// a colour's steps of rounding, and the view's scroll bar at the right edge (pixels).
constexpr int ROUNDING = 4;
constexpr int SCROLL_BAR = 16;

constexpr const char* ADDRESS = "0x52908400098527886e0f7030069857d2e4169ee7";

// The page's operations, each answered at once: a created wallet, mining at the host's rate.
std::vector<Operation> answering() {
  const auto ok = [](const std::vector<std::string>&) { return std::string(R"({"ok":true})"); };
  return {
      answered_at_once("unlock", 1, ok),
      answered_at_once("create", 1,
                       [](const std::vector<std::string>&) {
                         return json({{"ok", true}, {"address", ADDRESS}, {"seed", "seed"}}).dump();
                       }),
      answered_at_once("start_mining", 1, ok),
      answered_at_once("stop_mining", 0, ok),
      answered_at_once("get_mining_stats", 0,
                       [](const std::vector<std::string>&) { return std::string(R"({"hashes":0,"hps":1500000})"); }),
      answered_at_once("send", 3, ok)};
}

// Every run of text on the screen, without its pictures, as boxes in the window's pixels, with
// the colour it is drawn in ("" when painted with a gradient) and whether it counts as large
// text. Placeholders and the selector's choice count as text too. Animations and transitions stop,
// so that what is measured stands still.
constexpr const char* TEXT_RUNS = R"JS(
  if (!document.getElementById("__still")) {
    const still = document.createElement("style");
    still.id = "__still";
    still.textContent = "*, *::before, *::after { animation: none !important; transition: none !important; }";
    document.head.appendChild(still);
  }
  document.activeElement.blur();
  const picture = /\p{Extended_Pictographic}|\uFE0F/u;
  const shown = (e) => getComputedStyle(e).visibility !== "hidden" && e.getClientRects().length > 0;
  const paint = (e) => {
    const style = getComputedStyle(e);
    const size = parseFloat(style.fontSize), weight = parseInt(style.fontWeight, 10);
    return {
      colour: style.webkitBackgroundClip === "text" ? "" : style.webkitTextFillColor || style.color,
      large: size >= 24 || (size >= 18.66 && weight >= 700),
    };
  };
  const runs = [];
  const add = (what, e, rects, colour) => {
    const p = paint(e);
    for (const r of rects) {
      if (r.width < 1 || r.height < 1) continue;
      runs.push({ what, colour: colour === undefined ? p.colour : colour, large: p.large,
                  box: [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right), Math.ceil(r.bottom)] });
    }
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const e = node.parentElement;
    if (!e || e.closest("script, style, select") || !shown(e)) continue;
    const text = node.data;
    let start = -1;
    for (let i = 0; i <= text.length; ++i) {
      const c = i < text.length ? String.fromCodePoint(text.codePointAt(i)) : "";
      const inRun = c !== "" && !picture.test(c) && c.trim() !== "";
      if (inRun && start < 0) start = i;
      if (!inRun && start >= 0) {
        const range = document.createRange();
        range.setStart(node, start);
        range.setEnd(node, i);
        add(text.substring(start, i), e, range.getClientRects());
        start = -1;
      }
      if (c.length === 2) ++i;
    }
  }
  for (const field of document.querySelectorAll("input")) {
    if (!shown(field) || field.value !== "" || !field.placeholder) continue;
    const style = getComputedStyle(field);
    const r = field.getBoundingClientRect();
    const left = parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth);
    const top = parseFloat(style.paddingTop) + parseFloat(style.borderTopWidth);
    add("placeholder " + field.placeholder, field,
        [{ left: r.left + left, top: r.top + top, right: r.right - left, bottom: r.bottom - top,
           width: r.width - 2 * left, height: r.height - 2 * top }],
        getComputedStyle(field, "::placeholder").color);
  }
  for (const select of document.querySelectorAll("select")) {
    if (!shown(select)) continue;
    const r = select.getBoundingClientRect();
    add("selector " + select.value, select,
        [{ left: r.left + 12, top: r.top + 12, right: r.right - 40, bottom: r.bottom - 12,
           width: r.width - 52, height: r.height - 24 }]);
  }
  return runs;)JS";

// Every text drawn transparent: what lies behind it.
constexpr const char* HIDE_TEXT = R"JS(
  const paper = document.createElement("style");
  paper.id = "__paper";
  paper.textContent = "*, *::placeholder { color: transparent !important; -webkit-text-fill-color: transparent !important; }";
  document.head.appendChild(paper);
  for (const e of document.querySelectorAll("*")) {
    if (getComputedStyle(e).webkitBackgroundClip === "text") e.classList.add("__paper");
  }
  paper.textContent += " .__paper { background: none !important; }";
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return true;)JS";

constexpr const char* SHOW_TEXT = R"JS(
  document.getElementById("__paper").remove();
  for (const e of document.querySelectorAll(".__paper")) e.classList.remove("__paper");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return true;)JS";

double luminance(unsigned rgb) {
  const auto channel = [](unsigned c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((rgb >> 16) & 0xff) + 0.7152 * channel((rgb >> 8) & 0xff) + 0.0722 * channel(rgb & 0xff);
}

double contrast(unsigned a, unsigned b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// "rgb(r, g, b)" as 0xRRGGBB.
unsigned colour_of(const std::string& css) {
  unsigned r = 0, g = 0, b = 0;
  if (std::sscanf(css.c_str(), "rgb(%u, %u, %u", &r, &g, &b) != 3) ADD_FAILURE() << "colour " << css;
  return (r << 16) | (g << 8) | b;
}

struct Measured {
  std::string what;
  double contrast = 0;
  bool large = false;
};

class ContrastTest : public ::testing::Test {
 protected:
  json eval(const std::string& script) { return page.eval(script); }

  void still() { page.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"); }

  // Each text run on the screen now, measured.
  std::vector<Measured> measure(const std::string& screen) {
    const json runs = eval(TEXT_RUNS);
    still();
    page.iterate_for(200ms);
    const testing::WindowPixels ink = page.window().capture();
    eval(HIDE_TEXT);
    page.iterate_for(200ms);
    const testing::WindowPixels paper = page.window().capture();
    eval(SHOW_TEXT);
    std::vector<Measured> out;
    for (const json& run : runs) {
      const std::vector<int> box = run["box"].get<std::vector<int>>();
      const std::string colour = run["colour"];
      const bool gradient = colour.empty();
      const unsigned text = gradient ? 0 : colour_of(colour);
      double lowest = 1e9, strongest = 0;
      std::size_t glyph = 0;
      for (int y = std::max(0, box[1]); y < std::min(ink.height, box[3]); ++y) {
        for (int x = std::max(0, box[0]); x < std::min(ink.width, box[2]); ++x) {
          const unsigned i = ink.at(x, y), p = paper.at(x, y);
          if (contrast(i, p) < 1.1) continue;  // not a pixel of the text
          ++glyph;
          lowest = std::min(lowest, contrast(text, p));
          strongest = std::max(strongest, contrast(i, p));
        }
      }
      Measured m{screen + ": " + run["what"].get<std::string>(), gradient ? strongest : lowest, run["large"]};
      if (glyph == 0) {
        ADD_FAILURE() << m.what << ": no pixel of the text on the screen";
        continue;
      }
      out.push_back(m);
    }
    return out;
  }

  // Each field's, the selector's and the navigation buttons' border against the page right outside.
  std::vector<Measured> borders(const std::string& screen) {
    const json boxes = eval(R"JS(
      return [...document.querySelectorAll("input, select, .nav button")]
          .filter((e) => e.getClientRects().length > 0)
          .map((e) => { const r = e.getBoundingClientRect();
                        return { what: e.id || e.textContent.trim(),
                                 at: [Math.round(r.left), Math.round((r.top + r.bottom) / 2)] }; });)JS");
    still();
    const testing::WindowPixels shot = page.window().capture();
    std::vector<Measured> out;
    for (const json& b : boxes) {
      const int x = b["at"][0], y = b["at"][1];
      out.push_back(
          {screen + ": border of " + b["what"].get<std::string>(), contrast(shot.at(x, y), shot.at(x - 4, y))});
    }
    return out;
  }

  // Every screen, tab and mining state, in the order a user meets them, with `look` run on each.
  void visit(const std::function<void(const std::string&)>& look) {
    look("lock screen");
    page.click("Create New Wallet");
    look("create screen");
    page.fill("createPass", "correct horse 42");
    page.fill("createPass2", "correct horse 42");
    page.click("Create Wallet");
    ASSERT_TRUE(page.wait_until([&] { return page.screens() == testing::DASHBOARD_ONLY; }));
    look("wallet tab");
    page.click_nav("Send");
    look("send tab");
    page.click_nav("Mining");
    look("mining tab");
    page.click("▶ Start Mining");
    ASSERT_TRUE(page.wait_until([&] { return page.mining()["rate"] == "1500000"; }));
    look("mining tab, mining");
  }

  testing::PageDriver page{answering()};
};

void print(const std::vector<Measured>& all) {
  for (const Measured& m : all) {
    std::printf("[ contrast ] %5.2f : 1%s  %s\n", m.contrast, m.large ? " (large)" : "        ", m.what.c_str());
  }
}

#ifdef AMBER_HIGH_CONTRAST

TEST_F(ContrastTest, InHighContrastEveryTextReachesFourAndAHalfToOneAndEveryBorderThree) {
  ASSERT_EQ(eval("return matchMedia('(prefers-contrast: more)').matches;"), true)
      << "the web view does not report the desktop's high contrast";
  std::vector<Measured> texts, edges;
  visit([&](const std::string& screen) {
    const std::vector<Measured> t = measure(screen), b = borders(screen);
    texts.insert(texts.end(), t.begin(), t.end());
    edges.insert(edges.end(), b.begin(), b.end());
  });
  print(texts);
  print(edges);
  ASSERT_GT(texts.size(), 50u);
  for (const Measured& m : texts) EXPECT_GE(m.contrast, m.large ? 3.0 : 4.5) << m.what;
  for (const Measured& m : edges) EXPECT_GE(m.contrast, 3.0) << m.what;
}

// The white ring around the control that has the keyboard's focus stays, on fields and buttons.
TEST_F(ContrastTest, InHighContrastTheFocusRingStays) {
  const std::optional<std::string> window =
      testing::find_window(testing::PAGE_WINDOW_TITLE, [this] { page.iterate_for(10ms); });
  ASSERT_TRUE(window);
  ASSERT_EQ(testing::xdotool({"windowfocus", "--sync", *window}, [this] { page.iterate_for(10ms); }), 0);
  for (const char* control : {"unlockPass", "Unlock"}) {
    SCOPED_TRACE(control);
    ASSERT_TRUE(page.wait_until([&] {
      return eval(
                 "const e = document.activeElement;"
                 "return document.hasFocus() ? e.id || e.textContent.trim() : '';") == control;
    }));
    still();
    page.iterate_for(200ms);
    const std::vector<int> box = eval(R"JS(
      const r = document.activeElement.getBoundingClientRect();
      return [Math.round(r.left), Math.round((r.top + r.bottom) / 2)];)JS");
    const bool field = std::string(control) == "unlockPass";
    const int ring = field ? 2 : 4, beyond = field ? 6 : 8;
    const testing::WindowPixels shot = page.window().capture();
    const unsigned on = shot.at(box[0] - ring, box[1]);
    EXPECT_GT(luminance(on), 0.85) << "no white ring";
    EXPECT_GE(contrast(on, shot.at(box[0] - beyond, box[1])), 3.0);
    ASSERT_EQ(testing::xdotool({"key", "--clearmodifiers", "Tab"}, [this] { page.iterate_for(10ms); }), 0);
  }
}

#else

// The page's own look, measured (the figures are printed), and left exactly as it was by the
// high-contrast rules: each screen is the same to the pixel with those rules taken out.
TEST_F(ContrastTest, InThePagesOwnLookTheHighContrastRulesChangeNoPixel) {
  ASSERT_EQ(eval("return matchMedia('(prefers-contrast: more)').matches;"), false);
  std::vector<Measured> texts;
  visit([&](const std::string& screen) {
    const std::vector<Measured> t = measure(screen);
    texts.insert(texts.end(), t.begin(), t.end());
    still();
    page.iterate_for(200ms);
    const testing::WindowPixels with = page.window().capture();
    // The rules taken out, and put back once the screen is captured.
    const int rules = eval(R"JS(
      window.__taken = [];
      for (const sheet of document.styleSheets) {
        for (let i = sheet.cssRules.length - 1; i >= 0; --i) {
          const rule = sheet.cssRules[i];
          if (rule.media && rule.media.mediaText.includes("prefers-contrast")) {
            __taken.push([sheet, i, rule.cssText]);
            sheet.deleteRule(i);
          }
        }
      }
      return __taken.length;)JS");
    EXPECT_EQ(rules, 1) << screen;
    still();
    page.iterate_for(200ms);
    const testing::WindowPixels without = page.window().capture();
    eval("for (const [sheet, i, text] of __taken.reverse()) sheet.insertRule(text, i); return true;");
    // Drawing the page anew can round a colour by a step or two where a shape's edge blends, and
    // the view's scroll bar shows for a moment after a change of layout: neither is the look.
    int changed = 0, x0 = 100000, y0 = 100000, x1 = -1, y1 = -1;
    for (int y = 0; y < std::min(with.height, without.height); ++y) {
      for (int x = 0; x < std::min(with.width, without.width) - SCROLL_BAR; ++x) {
        const unsigned a = with.at(x, y), b = without.at(x, y);
        bool same = true;
        for (int shift : {0, 8, 16}) {
          same = same &&
                 std::abs(static_cast<int>((a >> shift) & 0xffu) - static_cast<int>((b >> shift) & 0xffu)) <= ROUNDING;
        }
        if (same) continue;
        ++changed;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
    EXPECT_EQ(changed, 0) << screen << ": the high-contrast rules change the page's own look, between (" << x0 << ", "
                          << y0 << ") and (" << x1 << ", " << y1 << ")";
  });
  print(texts);
  ASSERT_GT(texts.size(), 50u);
}

#endif

}  // namespace
}  // namespace amberlocker
