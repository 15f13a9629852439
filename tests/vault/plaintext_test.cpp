#include "vault/plaintext.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/bytes.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

using nlohmann::ordered_json;
using namespace std::string_literals;

using testing::bytes;

// UTF-16 or UTF-32 code units of an ASCII-and-BMP text given as UTF-8, for building inputs.
std::string encode(const std::u32string& text, int width, bool big_endian) {
  std::string out;
  for (char32_t cp : text) {
    std::u32string units;
    if (width == 2 && cp > 0xFFFF) {
      units = {static_cast<char32_t>(0xD800 + ((cp - 0x10000) >> 10)),
               static_cast<char32_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
    } else {
      units = {cp};
    }
    for (char32_t u : units) {
      for (int i = 0; i < width; ++i) {
        const int shift = 8 * (big_endian ? width - 1 - i : i);
        out.push_back(static_cast<char>((u >> shift) & 0xFF));
      }
    }
  }
  return out;
}

struct TextCase {
  std::string name;
  std::string plaintext;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// `text` (given as UTF-8 and as code points) in every encoding that a plaintext can have: UTF-8,
// UTF-16 and UTF-32 in both byte orders, each with a byte-order mark and without one.
std::vector<TextCase> in_every_encoding(const std::string& utf8, const std::u32string& text) {
  return {
      {"utf8", utf8},
      {"utf8_bom", "\xef\xbb\xbf" + utf8},
      {"utf16be_bom", "\xfe\xff" + encode(text, 2, true)},
      {"utf16le_bom", "\xff\xfe" + encode(text, 2, false)},
      {"utf16be_by_zero_bytes", encode(text, 2, true)},
      {"utf16le_by_zero_bytes", encode(text, 2, false)},
      {"utf32be_bom", std::string("\x00\x00\xfe\xff", 4) + encode(text, 4, true)},
      {"utf32le_bom", std::string("\xff\xfe\x00\x00", 4) + encode(text, 4, false)},
      {"utf32be_by_zero_bytes", encode(text, 4, true)},
      {"utf32le_by_zero_bytes", encode(text, 4, false)},
  };
}

const std::string kRecordUtf8 = "{\"a\": \"\xc3\xa9\xf0\x9f\x94\x90\"}";
const std::u32string kRecord = U"{\"a\": \"\u00e9\U0001F510\"}";

std::vector<TextCase> record_cases() {
  std::vector<TextCase> cases = in_every_encoding(kRecordUtf8, kRecord);
  cases.push_back({"utf8_escapes", R"({"a": "\u00e9\ud83d\udd10"})"});
  cases.push_back({"white_space_around", " \t\r\n" + kRecordUtf8 + "\n "});
  return cases;
}

class PlaintextOpens : public ::testing::TestWithParam<TextCase> {};

// Each case is the same record {"a": "é🔐"} in another encoding.
TEST_P(PlaintextOpens, ToTheSameRecord) {
  const ordered_json expected = {{"a", "\xc3\xa9\xf0\x9f\x94\x90"}};
  EXPECT_EQ(ordered_json(parse_plaintext(bytes(GetParam().plaintext))), expected);
}

INSTANTIATE_TEST_SUITE_P(Encodings, PlaintextOpens, ::testing::ValuesIn(record_cases()),
                         [](const auto& p) { return p.param.name; });

// The JSON reader of the library takes a NUL byte for the end of its input. A NUL byte is neither
// white space nor part of any JSON value, so text after one must not be hidden behind it. Each case
// takes a way of its own: in UTF-8, the NUL byte after the value with text behind it, as the last
// byte, and inside the white space after the value; and a NUL code unit through the UTF-16 and the
// UTF-32 decoder, where it is valid text that the JSON reader then refuses. Which decoder a text
// goes to (a byte-order mark or the zero bytes, either byte order) is the table above, and does not
// depend on what follows the text's first four bytes.
class PlaintextWithANulByte : public ::testing::TestWithParam<TextCase> {};

TEST_P(PlaintextWithANulByte, IsValidTextButNoJsonText) {
  EXPECT_NO_THROW(plaintext_to_utf8(bytes(GetParam().plaintext)));
  EXPECT_THROW(parse_plaintext(bytes(GetParam().plaintext)), VaultError);
}

std::vector<TextCase> nul_cases() {
  return {
      {"garbage_after", "{}\0garbage"s},
      {"at_the_end", kRecordUtf8 + "\0"s},
      {"in_white_space_after", kRecordUtf8 + " \0\n"s},
      {"braces_after_utf16le", encode(kRecord + U"\0}}}not json"s, 2, false)},
      {"braces_after_utf32be_bom", std::string("\x00\x00\xfe\xff", 4) + encode(kRecord + U"\0}}}not json"s, 4, true)},
  };
}

INSTANTIATE_TEST_SUITE_P(Encodings, PlaintextWithANulByte, ::testing::ValuesIn(nul_cases()),
                         [](const auto& p) { return p.param.name; });

TEST(Plaintext, ReadsShortTextsByTheirZeroBytes) {
  EXPECT_EQ(ordered_json(parse_plaintext(bytes(std::string("7\0", 2)))), ordered_json(7));  // UTF-16LE
  EXPECT_EQ(ordered_json(parse_plaintext(bytes(std::string("\0"
                                                           "7",
                                                           2)))),
            ordered_json(7));  // UTF-16BE
  EXPECT_EQ(ordered_json(parse_plaintext(bytes("7"))), ordered_json(7));
  EXPECT_EQ(ordered_json(parse_plaintext(bytes("[1]"))), ordered_json::parse("[1]"));
}

TEST(Plaintext, KeepsTheMemberOrderOfTheText) {
  const ordered_json value = parse_plaintext(bytes(R"({"z": 1, "a": {"y": 2, "b": 3}})"));
  EXPECT_EQ(value.dump(), R"({"z":1,"a":{"y":2,"b":3}})");
}

TEST(Plaintext, FailsOnBytesThatAreNotTextOrNotOneJsonText) {
  const std::string cases[] = {
      "",                                                  // nothing
      "   ",                                               // white space only
      "{\"a\": \"\xff\"}",                                 // invalid UTF-8
      "{\"a\": \"\xed\xa0\x80\"}",                         // encoded surrogate
      "{\"a\": \"\xc0\xaf\"}",                             // overlong form
      std::string("\xfe\xff\x00{\x00", 5),                 // UTF-16 with an odd byte
      std::string("\xfe\xff\xdc\x00\x00\x31", 6),          // UTF-16 low surrogate first
      std::string("\xfe\xff\xd8\x00\x00\x31", 6),          // UTF-16 high surrogate alone
      std::string("\x00\x00\x00\x7b\x00\x11\x00\x00", 8),  // UTF-32 above U+10FFFF
      std::string("\x00\x00\xfe\xff\x00\x00\x00", 7),      // UTF-32 cut short
      "{} {}",                                             // two values
      "{}x",                                               // trailing garbage
      "{\"a\": 1,}",                                       // not JSON
      "\xef\xbb\xbf\xef\xbb\xbf{}",                        // a second byte-order mark
      "NaN",                                               // not JSON
      "{\"a\": \"\\ud800\"}",                              // lone surrogate escape
      "/* c */ {}",                                        // comments are not JSON
      "\0{}"s,                                             // a NUL byte before the value
      "[1\0]"s,                                            // a NUL byte inside the value
  };
  for (const auto& text : cases) {
    EXPECT_THROW(parse_plaintext(bytes(text)), VaultError) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace amberlocker
