/*
 * Pins down the Base64 encoder and the lenient rules of the decoder. Encoding is checked against
 * fixed texts and by a round trip, decoding through a table of named cases that run as separate
 * tests. The last test covers the opposite side: texts that stop before a group is complete must
 * raise VaultError instead of giving a partial result.
 */
#include "vault/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytes.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

using testing::bytes;

std::string decode(const std::string& text) {
  const SecureBytes out = base64_decode(bytes(text));
  return {out.begin(), out.end()};
}

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
  EXPECT_EQ(base64_encode(bytes("")), "");
  EXPECT_EQ(base64_encode(bytes("f")), "Zg==");
  EXPECT_EQ(base64_encode(bytes("fo")), "Zm8=");
  EXPECT_EQ(base64_encode(bytes("foo")), "Zm9v");
  // The byte 0xfb repeated encodes to "+/v7", so both non-alphanumeric characters of the alphabet
  // occur. The 1000 bytes make 333 full groups and one of a single byte, 334 * 4 = 1336
  // characters, with no line break in them.
  const std::string long_input(1000, '\xfb');
  const std::string text = base64_encode(bytes(long_input));
  EXPECT_EQ(text.size(), 4 * ((1000 + 2) / 3));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(decode(text), long_input);
}

struct DecodeCase {
  const char* name;
  std::string text;
  std::string expected;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside DecodeCase;
// failures then show the case name.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Base64Decodes : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decodes, ToTheExpectedBytes) { EXPECT_EQ(decode(GetParam().text), GetParam().expected); }

// Pads count only once a group holds two characters; earlier ones are skipped like bytes outside
// the alphabet. In "Zm9vYg=E=" the single pad does not complete the group, so E joins Y and g: the
// bits 011000 100000 000100 give 'b' and 0x01. In "Zh==" the low four bits of h are dropped, which
// leaves 'f'. The names become part of the test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, Base64Decodes,
                         ::testing::Values(DecodeCase{"empty", "", ""},
                                           DecodeCase{"only_skipped_bytes", " \r\n\t\x01\xff", ""},
                                           DecodeCase{"only_padding", "====", ""},
                                           DecodeCase{"full_groups", "Zm9vYmFy", "foobar"},
                                           DecodeCase{"two_plus_two_pads", "Zm9vYg==", "foob"},
                                           DecodeCase{"three_plus_one_pad", "Zm9vYmE=", "fooba"},
                                           DecodeCase{"line_breaks_and_spaces_anywhere", "Z m\r\n9v\tYm\nFy", "foobar"},
                                           DecodeCase{"utf8_bom_before", "\xef\xbb\xbfZm9v", "foo"},
                                           DecodeCase{"bytes_outside_alphabet_inside", "Zm-9_v!", "foo"},
                                           DecodeCase{"skipped_bytes_between_pads", "Zm9vYg=\n=", "foob"},
                                           DecodeCase{"stray_pad_in_first_half_is_skipped", "Z=m9v", "foo"},
                                           DecodeCase{"stray_pad_at_group_start_is_skipped", "Zm9v=YmFy", "foobar"},
                                           DecodeCase{"one_pad_after_two_then_data_continues", "Zm9vYg=E=", "foob\x01"},
                                           DecodeCase{"data_after_completed_group_is_ignored", "Zg==Zm9v", "f"},
                                           DecodeCase{"low_bits_of_short_group_ignored", "Zh==", "f"},
                                           DecodeCase{"extra_pads_after_completion", "Zg======", "f"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Base64, FailsWhenTheTextEndsInsideAGroup) {
  // One leftover character carries only 6 bits, less than a byte, so no number of pads completes
  // "A===". Two characters need two pads, which is why "Zm=" fails, and three need one.
  for (const std::string text : {"Z", "Zm9vY", "Zm9vYg", "Zm9vYmE", "Zm9vYg=", "Zm9v Y\n", "Zm=", "A==="}) {
    EXPECT_THROW(decode(text), VaultError) << text;
  }
}

}  // namespace
}  // namespace amberlocker
