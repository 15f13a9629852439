// The page document's markup against what its script and the window rely on: the ids that the
// script looks up, the click bindings of the buttons, the coins in the grid and in the selector,
// the screens' visibility at load, the exact captions (symbols included) and the style classes.
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "page/html.h"
#include "tests/page/markup.h"

namespace amberlocker {
namespace {

using test::Document;
using test::Element;

// Builds the Document on the first call and returns that same one afterwards. The tests compare
// Element pointers from separate lookups, for example body[1] with single("script"), and that only
// works because each lookup reads this one tree.
const Document& page() {
  static const Document doc(page_template());
  return doc;
}

// Gives nullptr both when the tag is absent and when it occurs more than once, so a non-null
// result means exactly one. Callers must check before they dereference it.
const Element* single(std::string_view tag) {
  const auto all = page().by_tag(tag);
  return all.size() == 1 ? all.front() : nullptr;
}

// An empty string stands for "not exactly one script", so a caller that needs real text has to
// rule out the empty case itself, as LooksUpOnlyIdsThatExist does first.
std::string script_text() {
  const Element* script = single("script");
  return script ? script->text() : std::string();
}

std::string style_text() {
  const Element* style = single("style");
  return style ? style->text() : std::string();
}

// Collects one capture group from every non-overlapping match, in text order and with repeats
// kept. With the default group the pattern needs at least one capturing group. The pieces are
// copied out as strings, so the result outlives a temporary pattern passed by the caller.
std::vector<std::string> matches(const std::string& text, const std::regex& pattern, int group = 1) {
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[group].str());
  }
  return out;
}

// The functions that the script declares (inner ones included).
std::set<std::string> script_functions() {
  // Matches named declarations only: "async function update(" yields "update", while arrow
  // functions and functions without a name yield nothing.
  const auto names = matches(script_text(), std::regex(R"((?:async\s+)?function\s+([A-Za-z_$][\w$]*)\s*\()"));
  return {names.begin(), names.end()};
}

// An onclick binding "name(args)": the function name and the argument text.
struct Binding {
  // Empty when the button has no onclick or when its text is not a single call.
  std::string function;
  // Kept as written between the parentheses, quotes included: 'wallet' stays in its single quotes.
  std::string arguments;
};

// Matches the whole attribute against one call with an optional semicolon. For showTab('wallet')
// it returns showTab and 'wallet'. A missing attribute becomes an empty string, fails the match
// and gives an empty Binding, which then differs from the function name that the tests expect.
Binding binding_of(const Element& button) {
  static const std::regex call(R"(^\s*([A-Za-z_$][\w$]*)\s*\((.*)\)\s*;?\s*$)");
  std::smatch m;
  // Held in a named variable because the match results point into this string and are read after
  // the match.
  const std::string onclick = button.attribute("onclick").value_or("");
  if (!std::regex_match(onclick, m, call)) return {};
  return {m[1].str(), m[2].str()};
}

std::vector<std::string> texts_of(const std::vector<const Element*>& elements) {
  std::vector<std::string> out;
  out.reserve(elements.size());
  for (const Element* e : elements) out.push_back(e->text());
  return out;
}

// The order matters: the grid cells and the selector's options are both compared with this list by
// index, and each name also forms the id of its balance, such as bal-ETH.
const std::vector<std::string> COINS = {"ETH", "BTC", "SOL", "USDT", "USDC", "ARB"};

TEST(PageMarkup, ReadsWithoutSlips) {
  // The inner condition keeps errors[0] from being read on an empty list.
  EXPECT_TRUE(page().errors.empty()) << "first: " << (page().errors.empty() ? "" : page().errors[0]);
  EXPECT_EQ(page_template().substr(0, 15), "<!DOCTYPE html>");
}

// The reader above is only worth its silence if it speaks up: each slip that a browser repairs
// quietly is reported, and well-formed markup is not.
TEST(MarkupReader, ReportsEachSlipThatABrowserWouldRepair) {
  // One sample per kind of slip: a wrong closing tag, an unclosed inner or outer element, a
  // repeated attribute, and a tag, comment, script or quoted value that never ends.
  for (const char* slip : {"<div></span>", "<div><p>text</div>", "<div>", "<a x=\"1\" x=\"2\"></a>", "<p", "<!-- open",
                           "<script>never closed", "<b x=\"open></b>"}) {
    EXPECT_FALSE(Document(slip).errors.empty()) << slip;
  }
  // The counterpart sample has what a too strict reader would reject: meta, input and br without
  // closing tags, and a "<" inside the script that must not be read as a tag.
  const Document clean(R"(<!DOCTYPE html><html><head><meta charset="UTF-8"></head><body><p id="a">x</p>
    <input type="text"><br><script>if (1 < 2) {}</script></body></html>)");
  // The message is evaluated only when the expectation fails, so front() is reached only with at
  // least one error in the list.
  EXPECT_TRUE(clean.errors.empty()) << clean.errors.front();
}

TEST(PageMarkup, HeadAndBodyHaveTheirFixedShape) {
  const Element* html = single("html");
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->attribute("lang"), "en");
  const auto top = html->child_elements();
  ASSERT_EQ(top.size(), 2U);
  EXPECT_EQ(top[0]->tag, "head");
  EXPECT_EQ(top[1]->tag, "body");

  const auto metas = page().by_tag("meta");
  ASSERT_EQ(metas.size(), 2U);
  EXPECT_EQ(metas[0]->attribute("charset"), "UTF-8");
  EXPECT_EQ(metas[1]->attribute("name"), "viewport");
  EXPECT_EQ(metas[1]->attribute("content"), "width=device-width, initial-scale=1.0");
  ASSERT_NE(single("title"), nullptr);
  EXPECT_EQ(single("title")->text(), "AmberLocker v1.0");

  // One style sheet in the head; one inline script, the body's last element, after the container.
  ASSERT_NE(single("style"), nullptr);
  EXPECT_EQ(single("style")->parent, top[0]);
  ASSERT_NE(single("script"), nullptr);
  EXPECT_FALSE(single("script")->attribute("src").has_value());
  const auto body = top[1]->child_elements();
  // Exactly two children means that nothing follows the script. An inline script runs when the
  // parser reaches it, so the container's elements already exist by then.
  ASSERT_EQ(body.size(), 2U);
  EXPECT_EQ(body[0]->tag, "div");
  EXPECT_EQ(body[0]->classes(), std::vector<std::string>{"container"});
  EXPECT_EQ(body[1], single("script"));

  // The container: heading, subtitle, then the three screens.
  const auto content = body[0]->child_elements();
  ASSERT_EQ(content.size(), 5U);
  EXPECT_EQ(content[0]->tag, "h1");
  EXPECT_EQ(content[0]->text(), "AmberLocker");
  EXPECT_EQ(content[1]->classes(), std::vector<std::string>{"subtitle"});
  // The placeholder is still there because the tests read the template itself, not the document
  // that make_html produces from it.
  EXPECT_EQ(content[1]->text(), "Multi-Coin Hardware Wallet v{{VERSION}}");
  EXPECT_EQ(content[2]->attribute("id"), "lockScreen");
  EXPECT_EQ(content[3]->attribute("id"), "createScreen");
  EXPECT_EQ(content[4]->attribute("id"), "dashboard");
}

TEST(PageMarkup, IdsAreUnique) {
  std::map<std::string, int> seen;
  for (const Element* e : page().all()) {
    if (const auto id = e->attribute("id")) ++seen[*id];
  }
  // Without this check a document in which no id is found would pass, since the loop below would
  // have nothing to compare.
  ASSERT_FALSE(seen.empty());
  for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << "id " << id;
}

// Every element that the script or a tester addresses, with its look at load.
TEST(PageMarkup, AddressedElementsAreInPlace) {
  // For an element without a type, a null text means that its text is not checked, while ""
  // demands that it is empty, as for address. A row with a type must also have a text, because the
  // placeholder is compared with it without a null check.
  struct Case {
    const char* id;
    const char* tag;
    // Compared as a vector, so the order in the class attribute counts too: "btn btn-success"
    // passes and "btn-success btn" does not.
    std::vector<std::string> classes;
    const char* type;       // of an input, else nullptr
    const char* text;       // the text shown at load (for an input: its placeholder)
    const char* parent_id;  // the nearest enclosing element with an id, nullptr for the container
  };
  const Case cases[] = {
      {"lockScreen", "div", {"card"}, nullptr, nullptr, nullptr},
      {"unlockPass", "input", {}, "password", "Enter your password", "lockScreen"},
      {"createScreen", "div", {"card", "hidden"}, nullptr, nullptr, nullptr},
      {"createPass", "input", {}, "password", "Strong password", "createScreen"},
      {"createPass2", "input", {}, "password", "Confirm", "createScreen"},
      {"dashboard", "div", {"hidden"}, nullptr, nullptr, nullptr},
      {"tab-wallet", "div", {}, nullptr, nullptr, "dashboard"},
      {"ethBalance", "div", {"balance"}, nullptr, "0.0000", "tab-wallet"},
      {"address", "div", {}, nullptr, "", "tab-wallet"},
      {"tab-send", "div", {"hidden"}, nullptr, nullptr, "dashboard"},
      {"sendCoin", "select", {}, nullptr, nullptr, "tab-send"},
      {"sendTo", "input", {}, "text", "0x...", "tab-send"},
      {"sendAmount", "input", {}, "number", "0.0", "tab-send"},
      {"tab-mining", "div", {"hidden"}, nullptr, nullptr, "dashboard"},
      {"minerStatus", "div", {}, nullptr, "\U0001F6E1\uFE0FIdle", "tab-mining"},
      {"miningState", "div", {}, nullptr, "Idle", "minerStatus"},
      {"btnStartMine", "button", {"btn", "btn-success"}, nullptr, "\u25B6 Start Mining", "tab-mining"},
      {"btnStopMine", "button", {"btn", "btn-danger", "hidden"}, nullptr, "\u2B1B Stop Mining", "tab-mining"},
      {"miningStats", "div", {"card", "status"}, nullptr, nullptr, "tab-mining"},
      {"hashCount", "span", {}, nullptr, "0", "miningStats"},
      {"hashrate", "span", {}, nullptr, "0", "miningStats"},
      {"lastShare", "span", {}, nullptr, "Never", "miningStats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Element* e = page().by_id(c.id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tag, c.tag);
    EXPECT_EQ(e->classes(), c.classes);
    if (c.type) {
      EXPECT_EQ(e->attribute("type"), c.type);
      EXPECT_EQ(e->attribute("placeholder"), c.text);
    } else if (c.text) {
      // Spaces and newlines are dropped on both sides, so the markup's indentation between nested
      // elements does not matter: the shield and the nested Idle compare as one run, and "Start
      // Mining" compares as "StartMining".
      std::string shown = e->text();
      shown.erase(std::remove_if(shown.begin(), shown.end(), [](char ch) { return ch == '\n' || ch == ' '; }),
                  shown.end());
      std::string expected = c.text;
      expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
      EXPECT_EQ(shown, expected);
    }
    // Climbs past enclosing elements without an id. For hashCount the climb must end at
    // miningStats; for lockScreen it must run out of ancestors, which also shows that the
    // container has no id.
    const Element* up = e->parent;
    while (up && !up->attribute("id")) up = up->parent;
    if (c.parent_id) {
      ASSERT_NE(up, nullptr);
      EXPECT_EQ(up->attribute("id"), c.parent_id);
    } else {
      EXPECT_EQ(up, nullptr);
    }
  }
  // The statistics lines, whose fixed text frames the spans.
  const auto lines = page().by_id("miningStats")->child_elements();
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[0]->tag, "h4");
  // The text of a line includes that of its span, so "Hashes: 0" checks the fixed words, the space
  // between them and the value at load together.
  EXPECT_EQ(texts_of(lines),
            (std::vector<std::string>{"Mining Stats", "Hashes: 0", "Hashrate: 0 H/s", "Last Share: Never"}));
}

TEST(PageMarkup, HeadingsAndCaptionsCarryTheirExactSymbols) {
  // Only captions that occur once under their tag can be listed here. "Send" cannot, because two
  // buttons carry it; the button test tells those apart by position.
  struct Case {
    const char* tag;
    const char* text;
  };
  // Written with code points, so a missing or extra variation selector shows.
  const Case cases[] = {
      {"h2", "\U0001F510 Unlock Wallet"},
      {"h2", "\u2728 Create Wallet"},
      {"h3", "Your Address"},
      {"h3", "\U0001FA99 Supported Coins"},
      {"h3", "Send Crypto"},
      {"h3", "\u26CF\uFE0F Start Mining"},
      {"h4", "Mining Stats"},
      {"p", "New here?"},
      {"p", "Mine directly to your cold wallet address"},
      {"button", "\U0001F4CB Copy Address"},
      {"button", "\u25B6 Start Mining"},
      {"button", "\u2B1B Stop Mining"},
      {"div", "\U0001F6E1\uFE0F"},
  };
  for (const Case& c : cases) {
    const auto all = page().by_tag(c.tag);
    // Counts exact matches and requires one, so a caption that is duplicated fails just as a
    // missing or altered one does.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const Element* e) { return e->text() == c.text; }), 1)
        << "<" << c.tag << "> \"" << c.text << "\"";
  }
  // The start button's triangle stands without a variation selector.
  EXPECT_EQ(page_template().find("\u25B6\uFE0F"), std::string_view::npos);
}

TEST(PageMarkup, LabelsStandDirectlyAboveTheirFields) {
  const std::vector<std::pair<std::string, std::string>> pairs = {{"Password", "unlockPass"},
                                                                  {"Set Password (min 8 chars)", "createPass"},
                                                                  {"Confirm Password", "createPass2"},
                                                                  {"Coin", "sendCoin"},
                                                                  {"To Address", "sendTo"},
                                                                  {"Amount", "sendAmount"}};
  // Groups and pairs are matched by index, so the fields must stand in the document in the order
  // of the list above. The size check beneath keeps both indexes in range.
  const auto groups = page().by_class("input-group");
  ASSERT_EQ(groups.size(), pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(pairs[i].first);
    const auto kids = groups[i]->child_elements();
    ASSERT_EQ(kids.size(), 2U);
    EXPECT_EQ(kids[0]->tag, "label");
    EXPECT_EQ(kids[0]->text(), pairs[i].first);
    // The labels carry no "for" attribute; position alone ties a label to its field, which is why
    // each group must hold exactly the label and then the field.
    EXPECT_FALSE(kids[0]->attribute("for").has_value());
    EXPECT_EQ(kids[1]->attribute("id"), pairs[i].second);
  }
}

// Each button: its caption, its classes and the script function its click calls.
TEST(PageMarkup, ButtonsCallFunctionsThatTheScriptDefines) {
  struct Case {
    std::string caption;
    std::vector<std::string> classes;
    std::string function;
    std::string arguments;
  };
  // Listed in document order, since the buttons are compared by index. A new button needs a row at
  // its own place, or the size check fails and, if that is passed, every later row shifts.
  const std::vector<Case> cases = {
      {"Unlock", {"btn", "btn-primary"}, "unlockWallet", ""},
      {"Create New Wallet", {"btn", "btn-success"}, "showCreate", ""},
      {"Create Wallet", {"btn", "btn-success"}, "createWallet", ""},
      {"Wallet", {"active"}, "showTab", "'wallet'"},
      {"Send", {}, "showTab", "'send'"},
      {"Mining", {}, "showTab", "'mining'"},
      {"\U0001F4CB Copy Address", {"btn", "btn-primary"}, "copyAddress", ""},
      {"Send", {"btn", "btn-primary"}, "sendCrypto", ""},
      {"\u25B6 Start Mining", {"btn", "btn-success"}, "startMining", ""},
      {"\u2B1B Stop Mining", {"btn", "btn-danger", "hidden"}, "stopMining", ""},
  };
  const auto buttons = page().by_tag("button");
  ASSERT_EQ(buttons.size(), cases.size());
  const auto defined = script_functions();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].caption);
    const Binding b = binding_of(*buttons[i]);
    EXPECT_EQ(buttons[i]->text(), cases[i].caption);
    EXPECT_EQ(buttons[i]->classes(), cases[i].classes);
    EXPECT_EQ(b.function, cases[i].function);
    EXPECT_EQ(b.arguments, cases[i].arguments);
    EXPECT_EQ(defined.count(b.function), 1U) << "the script defines no " << b.function;
  }
  // Repeats the names independently of the bindings and adds startHashUpdates and update, which no
  // button calls.
  for (const char* name : {"showCreate", "showTab", "copyAddress", "unlockWallet", "createWallet", "startMining",
                           "stopMining", "startHashUpdates", "update", "sendCrypto"}) {
    EXPECT_EQ(defined.count(name), 1U) << name;
  }
}

TEST(PageMarkup, NavigationButtonsLeadToExistingTabs) {
  const auto navs = page().by_class("nav");
  ASSERT_EQ(navs.size(), 1U);
  EXPECT_EQ(navs[0]->parent, page().by_id("dashboard"));
  const auto buttons = navs[0]->child_elements();
  ASSERT_EQ(buttons.size(), 3U);
  const std::vector<std::string> tabs = {"wallet", "send", "mining"};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(tabs[i]);
    EXPECT_EQ(buttons[i]->tag, "button");
    EXPECT_FALSE(buttons[i]->attribute("id").has_value());
    EXPECT_FALSE(buttons[i]->has_class("btn"));
    // Only the first button is active at load, in step with the tabs: tab-send and tab-mining
    // start hidden and tab-wallet does not.
    EXPECT_EQ(buttons[i]->has_class("active"), i == 0);
    std::smatch m;
    const std::string args = binding_of(*buttons[i]).arguments;
    // Accepts one quoted lowercase word and captures it without quotes: 'send' gives send, from
    // which the id tab-send is built below.
    ASSERT_TRUE(std::regex_match(args, m, std::regex(R"('([a-z]+)')"))) << args;
    EXPECT_EQ(m[1].str(), tabs[i]);
    // The tab is a child of the dashboard, after the navigation bar, in the same order.
    const Element* tab = page().by_id("tab-" + m[1].str());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->parent, page().by_id("dashboard"));
    // Child 0 is the navigation bar, so button i belongs to child i + 1: wallet 1, send 2, mining
    // 3. If the dashboard has too few children, at() throws and the test fails instead of reading
    // past the end.
    EXPECT_EQ(page().by_id("dashboard")->child_elements().at(i + 1), tab);
  }
}

TEST(PageMarkup, CoinsAppearInTheirOrderInGridAndSelector) {
  const auto grids = page().by_class("coin-grid");
  ASSERT_EQ(grids.size(), 1U);
  const auto cells = grids[0]->child_elements();
  ASSERT_EQ(cells.size(), COINS.size());
  for (std::size_t i = 0; i < COINS.size(); ++i) {
    SCOPED_TRACE(COINS[i]);
    EXPECT_EQ(cells[i]->classes(), std::vector<std::string>{"coin"});
    const auto parts = cells[i]->child_elements();
    ASSERT_EQ(parts.size(), 2U);
    EXPECT_EQ(parts[0]->classes(), std::vector<std::string>{"coin-symbol"});
    EXPECT_EQ(parts[0]->text(), COINS[i]);
    EXPECT_EQ(parts[1]->classes(), std::vector<std::string>{"coin-balance"});
    // The id is derived from the coin's symbol, for example bal-USDT, so renaming a coin means
    // changing the list, the symbol shown and this id together.
    EXPECT_EQ(parts[1]->attribute("id"), "bal-" + COINS[i]);
    EXPECT_EQ(parts[1]->text(), "0");
  }

  const Element* select = page().by_id("sendCoin");
  ASSERT_NE(select, nullptr);
  const auto options = select->child_elements();
  ASSERT_EQ(options.size(), COINS.size());
  for (std::size_t i = 0; i < COINS.size(); ++i) {
    SCOPED_TRACE(COINS[i]);
    EXPECT_EQ(options[i]->tag, "option");
    // Value and caption are both the bare symbol, so what the user sees selected is also what the
    // select element reports as its value.
    EXPECT_EQ(options[i]->attribute("value"), COINS[i]);
    EXPECT_EQ(options[i]->text(), COINS[i]);
    // The first option is the one selected at load; nothing may pre-select another.
    EXPECT_FALSE(options[i]->attribute("selected").has_value());
  }
}

TEST(PageScript, LooksUpOnlyIdsThatExist) {
  const std::string script = script_text();
  ASSERT_FALSE(script.empty());
  const auto ids = matches(script, std::regex(R"(getElementById\(\s*'([^']*)'\s*\))"));
  ASSERT_FALSE(ids.empty());
  for (const std::string& id : ids) EXPECT_NE(page().by_id(id), nullptr) << "id " << id;
  // Tab ids named in the script as text of their own (the list of tabs that it hides).
  const auto tabs = matches(script, std::regex(R"('(tab-[^']+)')"));
  EXPECT_FALSE(tabs.empty());
  for (const std::string& id : tabs) EXPECT_NE(page().by_id(id), nullptr) << "id " << id;
  // The controls that Tab goes round are found by their kind, and the navigation buttons as the
  // buttons of the navigation bar.
  EXPECT_EQ(matches(script, std::regex(R"(querySelectorAll\(\s*'([^']*)'\s*\))")),
            (std::vector<std::string>{"button, input, select", ".nav button"}));
}

// Each script function takes what its button passes: showTab the tab's short name alone, the
// others nothing.
TEST(PageScript, FunctionsTakeWhatTheirButtonsPass) {
  const std::string script = script_text();
  const std::map<std::string, std::string> parameters = {
      {"showCreate", ""},   {"showTab", "name"}, {"copyAddress", ""}, {"unlockWallet", ""},
      {"createWallet", ""}, {"startMining", ""}, {"stopMining", ""},  {"sendCrypto", ""}};
  for (const auto& [function, expected] : parameters) {
    SCOPED_TRACE(function);
    const auto found = matches(script, std::regex("function\\s+" + function + R"(\s*\(([^)]*)\))"));
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0], expected);
  }
  EXPECT_FALSE(std::regex_search(script, std::regex(R"(\bevent\b)"))) << "the script reads the click's event";
}

TEST(PageScript, CallsExactlyTheSixBridgeOperations) {
  const auto used = matches(script_text(), std::regex(R"(\bamberlocker\s*\.\s*([A-Za-z_$][\w$]*))"));
  // The set drops repeated calls, so an operation may be used several times. The comparison below
  // works both ways: an operation added to the script fails it, and so does one no longer used.
  const std::set<std::string> distinct(used.begin(), used.end());
  EXPECT_EQ(distinct,
            (std::set<std::string>{"unlock", "create", "start_mining", "stop_mining", "get_mining_stats", "send"}));
}

TEST(PageScript, WritesTextNeverMarkup) {
  const std::string script = script_text();
  // The parenthesis in "eval(" keeps longer words such as "evaluate" from matching. setInterval
  // has nothing to do with markup; it fires on its schedule whether or not an asynchronous call
  // started earlier has finished.
  for (const char* what : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "createContextualFragment",
                           "eval(", "new Function", "setInterval"}) {
    EXPECT_EQ(script.find(what), std::string::npos) << what;
  }
}

TEST(PageScript, HoldsEveryMessageText) {
  const std::string script = script_text();
  for (const char* message :
       {"Enter password", "Invalid password", "Password must be 8+ chars", "Passwords do not match", "Fill all fields",
        "Failed: ", "Address copied!", "Wallet created! Save your seed: ", "Sent ",
        "A wallet already exists here. Unlock it instead.", "Could not create the wallet: ", "Mining Active", "Stopped",
        "Amount must be a number above 0",
        "vault.dat was changed after it was sealed and was not opened. Restore it from a backup."}) {
    EXPECT_NE(script.find(std::string("'") + message + "'"), std::string::npos) << message;
  }
}

// Every class in the markup or toggled by the script has a rule, so a misspelt class shows.
TEST(PageStyle, EveryClassInUseHasARule) {
  const std::string sheet = style_text();
  ASSERT_FALSE(sheet.empty());
  // The selectors of the top-level rules, in order (the blocks themselves are skipped).
  std::vector<std::string> selectors;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = sheet.find('{', at);
    if (open == std::string::npos) break;
    // Whatever lies between the end of the last block and the next brace is the selector; the two
    // erase calls then trim the blanks and line breaks around it.
    std::string selector = sheet.substr(at, open - at);
    selector.erase(0, selector.find_first_not_of(" \n"));
    selector.erase(selector.find_last_not_of(" \n") + 1);
    selectors.push_back(selector);
    // Depth counting finds the brace that closes this block even when it holds others: for "a { b
    // { } }" the depth goes 1, 2, 1, 0, and the scan stops at the last brace.
    int depth = 0;
    std::size_t i = open;
    for (; i < sheet.size(); ++i) {
      if (sheet[i] == '{') ++depth;
      if (sheet[i] == '}' && --depth == 0) break;
    }
    // Continues just behind the closing brace. If none was found, this lies past the end of the
    // sheet, the next find returns npos and the loop ends.
    at = i + 1;
  }
  std::set<std::string> ruled;
  for (const std::string& s : selectors) {
    // Searching backwards from position 0 can only match at the start, so this tests for a leading
    // "@". Selectors nested inside such a block are not collected.
    if (s.rfind('@', 0) == 0) continue;
    // Takes every class name in a selector, so ".nav button.active" would count as a rule for both
    // nav and active.
    for (const std::string& c : matches(s, std::regex(R"(\.([A-Za-z][\w-]*))"))) ruled.insert(c);
  }

  std::set<std::string> used;
  for (const Element* e : page().all()) {
    for (const std::string& c : e->classes()) used.insert(c);
  }
  // Adds the classes that the script passes to a classList method as its only argument, written as
  // a single-quoted literal.
  for (const std::string& c : matches(script_text(), std::regex(R"(classList\.\w+\(\s*'([^']*)'\s*\))"))) {
    used.insert(c);
  }
  for (const std::string& c : used) EXPECT_EQ(ruled.count(c), 1U) << "no rule for class " << c;
  // If the scans above found nothing, the loop would pass without checking anything; these two
  // names show that they did find classes.
  EXPECT_EQ(used.count("mining-active"), 1U);
  EXPECT_EQ(used.count("hidden"), 1U);

  // The statistics card carries card and status: status must come later to win where both set
  // the same property.
  const auto card = std::find(selectors.begin(), selectors.end(), ".card");
  const auto status = std::find(selectors.begin(), selectors.end(), ".status");
  // Both must be found before their positions are compared: a missing .status would give end(),
  // which comes after any .card and would pass.
  ASSERT_NE(card, selectors.end());
  ASSERT_NE(status, selectors.end());
  EXPECT_LT(card, status);
  EXPECT_NE(std::find(selectors.begin(), selectors.end(), "@keyframes pulse"), selectors.end());
}

}  // namespace
}  // namespace amberlocker
