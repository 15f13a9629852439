/*
 * Fixes the exact bytes write_json produces: separators, member order and ASCII-only escapes. Each
 * test passes a JSON value through the write helper and compares the whole text, so a changed
 * space or a different escape fails. Invalid UTF-8 must raise VaultError.
 */
#include "vault/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "vault/vault_error.h"

namespace amberlocker {
namespace {

using nlohmann::ordered_json;

std::string write(const ordered_json& value) {
  SecureBytes out;
  write_json(value, out);
  return {out.begin(), out.end()};
}

TEST(JsonText, KeepsInsertionOrderWithTheRecordSeparators) {
  ordered_json record;
  record["keys"] = {{"address", "0xab"}, {"private_key", "k="}, {"seed", "s=="}};
  record["coins"] = ordered_json::object();
  record["created"] = 1765432100;
  EXPECT_EQ(write(record),
            R"({"keys": {"address": "0xab", "private_key": "k=", "seed": "s=="}, "coins": {}, "created": 1765432100})");
  // Names in descending order show that members are not sorted: a sorting object type would put
  // "a" first.
  ordered_json reversed;
  reversed["z"] = 1;
  reversed["a"] = 2;
  EXPECT_EQ(write(reversed), R"({"z": 1, "a": 2})");
}

TEST(JsonText, WritesEveryKindOfValue) {
  const ordered_json value = ordered_json::parse(R"([[], {}, [1, -2, true, false, null], {"a": [0]}])");
  EXPECT_EQ(write(value), R"([[], {}, [1, -2, true, false, null], {"a": [0]}])");
}

struct EscapeCase {
  std::string text;
  std::string written;
};

TEST(JsonText, EscapesAsTheVaultFormatRequires) {
  // Characters beyond U+FFFF take a surrogate pair: U+1F510 less 0x10000 is 0xF510, whose upper
  // bits 0x3D give d83d and whose low ten bits 0x110 give dd10. The control-character case passes
  // its length, since its first byte is NUL.
  const EscapeCase cases[] = {
      {"plain ~ text", R"("plain ~ text")"},
      {"a/b", R"("a/b")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"caf\xc3\xa9", R"("caf\u00e9")"},
      {"\xe2\x9c\x93", R"("\u2713")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xf0\x9f\x94\x90", R"("\ud83d\udd10")"},
      {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(c.text), c.written) << c.written;
    // Member names must be escaped by the same rules as string values.
    ordered_json named;
    named[c.text] = 0;
    EXPECT_EQ(write(named), "{" + c.written + ": 0}");
  }
}

TEST(JsonText, RefusesTextThatIsNotUtf8) {
  // In order: a byte that UTF-8 never uses, a lead byte without its continuation, an encoded
  // surrogate (U+D800), and an overlong form of '/'.
  for (const std::string bad : {"\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    EXPECT_THROW(write(ordered_json(bad)), VaultError);
  }
}

}  // namespace
}  // namespace amberlocker
