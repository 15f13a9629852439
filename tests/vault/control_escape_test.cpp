// Control characters escaped for the console, everything printable kept byte for byte.
#include "vault/control_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace amberlocker {
namespace {

using namespace std::string_literals;

TEST(ControlEscape, EscapesEachKindOfControlAndKeepsEveryPrintableCharacter) {
  struct Case {
    const char* label;
    // A std::string carries its length, so the row with a NUL keeps all five bytes through its s
    // suffix; a plain literal would end after the a.
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"printable ASCII, backslash and quote included", "0xAbC \\u001b \"x\" ~", "0xAbC \\u001b \"x\" ~"},
      {"non-ASCII letters, signs and a character above U+FFFF", "\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80"},
      {"U+00A0 and U+2028, which are not control characters", "\xc2\xa0\xe2\x80\xa8", "\xc2\xa0\xe2\x80\xa8"},
      {"the five with a letter of their own", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"an escape sequence", "\x1b[31mred", "\\u001b[31mred"},
      {"NUL, BEL and U+001F", "a\0b\x07\x1f"s, "a\\u0000b\\u0007\\u001f"},
      {"DEL", "\x7f", "\\u007f"},
      {"C1 controls: U+0080, CSI (U+009B), U+009F", "\xc2\x80\xc2\x9b\xc2\x9f", "\\u0080\\u009b\\u009f"},
      {"bytes that are not UTF-8: a lone continuation byte, 0xFF, a cut sequence", "\x80\xff\xe2\x9c",
       "\\x80\\xff\\xe2\\x9c"},
      {"an overlong form of '/' and an encoded surrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
      {"empty", "", ""},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the label tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(escape_control_characters(c.text), c.shown) << c.label;
}

}  // namespace
}  // namespace amberlocker
