#include "app/host/call_decoder.h"
#include "app/host/text_array_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace amberlocker {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// DecodedCall::operation is a position in this table: unlock 0, stop_mining 1, send 2. Reordering
// the entries breaks the index column of the Accepted rows. The counts 1, 0 and 3 also bring out
// both "argument" and "arguments" in the refusal messages.
constexpr std::array<CallSignature, 3> TABLE = {{{"unlock", 1}, {"stop_mining", 0}, {"send", 3}}};

// The two tables hold one case for each way through the decoder and its argument reader: each
// branch once, and the bounds of a check on both sides where a case shows one. What any other input
// does to the reader is the fuzz target's (tests/fuzz/call_decoder_fuzz.cpp).
struct Accepted {
  const char* label;
  std::string_view operation;
  std::string_view arguments;
  std::size_t index;
  std::vector<std::string> decoded;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// type. Without it a failure would print the struct's raw bytes.
void PrintTo(const Accepted& c, std::ostream* out) { *out << c.label; }

class BridgeCallAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(BridgeCallAccepts, DecodesOperationAndTexts) {
  const Accepted& c = GetParam();
  auto result = decode_call(c.operation, c.arguments, TABLE);
  // The streamed part is evaluated only when the assertion fails. On success the variant holds no
  // CallRejection, and std::get would throw.
  ASSERT_TRUE(std::holds_alternative<DecodedCall>(result)) << std::get<CallRejection>(result).message;
  const auto& call = std::get<DecodedCall>(result);
  EXPECT_EQ(call.operation, c.index);
  EXPECT_EQ(call.arguments, c.decoded);
}

using namespace std::string_literals;
using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, BridgeCallAccepts,
    ::testing::Values(Accepted{"no_arguments", "stop_mining", "[]", 1, {}},
                      Accepted{"json_whitespace", "stop_mining", " \t\r\n[ \n]\n ", 1, {}},
                      Accepted{"three_texts", "send", R"([ "ETH" , "0xabc", "" ])", 2, {"ETH", "0xabc", ""}},
                      Accepted{"simple_escapes", "unlock", R"(["a\"b\\c\/d\b\f\n\r\t"])", 0, {"a\"b\\c/d\b\f\n\r\t"}},
                      Accepted{"raw_utf8_kept",
                               "unlock",
                               "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]",
                               0,
                               {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}},
                      Accepted{"escaped_bmp", "unlock", R"(["\u00e9\u20AC"])", 0, {"\xC3\xA9\xE2\x82\xAC"}},
                      Accepted{"escaped_pair", "unlock", R"(["\ud83d\ude00"])", 0, {"\xF0\x9F\x98\x80"}},
                      Accepted{"escaped_nul", "unlock", R"(["a\u0000b"])", 0, {"a\0b"s}},
                      Accepted{"lone_high_upper_case", "unlock", R"(["x\uD800y"])", 0, {"x\xED\xA0\x80y"}},
                      Accepted{"high_then_plain_escape",
                               "unlock",
                               R"(["\ud800\u0041"])",
                               0,
                               {"\xED\xA0\x80"
                                "A"}},
                      Accepted{
                          "high_then_pair", "unlock", R"(["\ud800\ud83d\ude00"])", 0, {"\xED\xA0\x80\xF0\x9F\x98\x80"}},
                      Accepted{"low_then_high", "unlock", R"(["\udc00\ud800"])", 0, {"\xED\xB0\x80\xED\xA0\x80"}}),
    [](const auto& test) { return std::string(test.param.label); });

// One call that must be refused. The message is matched as a substring, so a row pins only the
// wording it names.
struct Refused {
  const char* label;
  std::string_view operation;
  std::string_view arguments;
  const char* message;  // a part of the rejection's message
};

void PrintTo(const Refused& c, std::ostream* out) { *out << c.label; }

class BridgeCallRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(BridgeCallRefuses, WithAClearMessage) {
  const Refused& c = GetParam();
  auto result = decode_call(c.operation, c.arguments, TABLE);
  ASSERT_TRUE(std::holds_alternative<CallRejection>(result));
  EXPECT_THAT(std::get<CallRejection>(result).message, HasSubstr(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BridgeCallRefuses,
    ::testing::Values(Refused{"name_is_case_sensitive", "Unlock", R"(["pw"])", "unknown operation \"Unlock\""},
                      Refused{"empty_name", "", "[]", "unknown operation"},
                      Refused{"too_few", "unlock", "[]", "\"unlock\" takes 1 argument, got 0"},
                      Refused{"too_many", "unlock", R"(["a","b"])", "\"unlock\" takes 1 argument, got 2"},
                      Refused{"too_few_of_three", "send", R"(["ETH"])", "\"send\" takes 3 arguments, got 1"},
                      Refused{"exponent_number", "unlock", "[-1.5e-3]", "argument 1 of \"unlock\" is not text"},
                      Refused{"null_in_middle", "send", R"(["a",null,"b"])", "argument 2 of \"send\" is not text"},
                      Refused{"boolean", "unlock", "[true]", "is not text"},
                      Refused{"array", "unlock", R"([["pw"]])", "is not text"},
                      Refused{"object", "unlock", R"([{"pw":"x"}])", "is not text"},
                      Refused{"not_an_array", "unlock", R"({"0":"pw"})", "expected an array"},
                      Refused{"unclosed_string", "unlock", R"(["pw])", "unterminated string"},
                      Refused{"trailing_comma", "unlock", R"(["pw",])", "malformed arguments"},
                      Refused{"missing_comma", "send", R"(["a" "b" "c"])", "expected ',' or ']'"},
                      Refused{"trailing_text", "unlock", R"(["pw"] x)", "unexpected text after the array"},
                      Refused{"raw_nul", "unlock", "[\"a\0b\"]"sv, "control character in string"},
                      Refused{"unknown_escape", "unlock", R"(["\x41"])", "invalid escape"},
                      Refused{"short_unicode_escape", "unlock", R"(["\u12"])", "invalid \\u escape"},
                      Refused{"bad_hex_digit", "unlock", R"(["\u12g4"])", "invalid \\u escape"},
                      Refused{"raw_invalid_byte", "unlock", "[\"\xFF\"]", "invalid UTF-8"},
                      Refused{"raw_truncated_sequence", "unlock", "[\"\xE2\x82\"]", "invalid UTF-8"},
                      Refused{"raw_sequence_cut_by_the_end", "unlock", "[\"\xE2\x82", "invalid UTF-8"},
                      Refused{"raw_overlong", "unlock", "[\"\xE0\x80\xAF\"]", "invalid UTF-8"},
                      Refused{"raw_surrogate", "unlock", "[\"\xED\xA0\x80\"]", "invalid UTF-8"},
                      Refused{"raw_above_unicode", "unlock", "[\"\xF4\x90\x80\x80\"]", "invalid UTF-8"},
                      Refused{"leading_zero", "unlock", "[01]", "malformed arguments"},
                      Refused{"empty_fraction", "unlock", "[1.]", "invalid number"},
                      Refused{"empty_exponent", "unlock", "[1e]", "invalid number"},
                      Refused{"lone_minus", "unlock", "[-]", "invalid number"},
                      Refused{"bad_literal", "unlock", "[tru]", "invalid literal"},
                      Refused{"bad_object_member", "unlock", "[{pw:1}]", "expected a member name"},
                      Refused{"bad_object_member_value", "unlock", "[{\"a\":}]", "unexpected character"}),
    [](const auto& test) { return std::string(test.param.label); });

// Recursion without a limit could exhaust the stack on such input, so the depth must end in an
// ordinary rejection.
TEST(DecodedCall, DeepNestingIsRefusedNotRecursedInto) {
  const std::string deep = "[" + std::string(100000, '[') + std::string(100000, ']') + "]";
  auto result = decode_call("unlock", deep, TABLE);
  ASSERT_TRUE(std::holds_alternative<CallRejection>(result));
  EXPECT_THAT(std::get<CallRejection>(result).message, HasSubstr("nesting too deep"));

  // These 61 levels, the outer array included, stay within the limit. The call is then refused
  // because its argument is an array, which shows that the depth check did not fire.
  const std::string shallow = "[" + std::string(60, '[') + std::string(60, ']') + "]";
  result = decode_call("unlock", shallow, TABLE);
  ASSERT_TRUE(std::holds_alternative<CallRejection>(result));
  EXPECT_THAT(std::get<CallRejection>(result).message, HasSubstr("is not text"));
}

// An argument can be a password, so a message must not quote one, whichever check refuses the
// call.
TEST(DecodedCall, RejectionNeverRepeatsAnArgument) {
  // Each call fails differently: two arguments where send takes three, a number after the secret
  // text, and an array that is never closed.
  const std::string_view calls[] = {R"(["hunter2secret","x"])", R"(["hunter2secret",5,"x"])", R"(["hunter2secret")"};
  for (const auto arguments : calls) {
    auto result = decode_call("send", arguments, TABLE);
    ASSERT_TRUE(std::holds_alternative<CallRejection>(result)) << arguments;
    EXPECT_THAT(std::get<CallRejection>(result).message, Not(HasSubstr("hunter2")));
  }
}

// The exact comparison matters: a substring match would also pass if the name were appended, as it
// is for "bogus" in the table above.
TEST(DecodedCall, OddNamesAreNotEchoed) {
  auto result = decode_call("bad\"name\n", "[]", TABLE);
  ASSERT_TRUE(std::holds_alternative<CallRejection>(result));
  EXPECT_EQ(std::get<CallRejection>(result).message, "unknown operation");
}

// The check that an operation's answer is a JSON object, which reads it without copying it.
TEST(JsonObjectText, AcceptsOneObjectAndNothingElse) {
  // The loop opens 63 objects and "{}" is the 64th, closed by 63 braces. One more wrapper makes
  // 65, so the two texts sit on either side of the depth limit.
  std::string nested_64;
  for (int i = 1; i < 64; ++i) nested_64 += R"({"a": )";
  nested_64 += "{}" + std::string(63, '}');
  const std::string nested_65 = R"({"a": )" + nested_64 + "}";
  // Spaces around the object are allowed, a second object after it is not. The last two rows hold
  // a raw control character and a byte that is not UTF-8.
  const std::pair<std::string, bool> cases[] = {
      {"{}", true},
      {R"( {"ok":true,"address":"0x00","seed":"c2VlZA=="} )", true},
      {R"({"a": [1, -2.5e3, true, false, null, {"b": "\u00e9\n"}]})", true},
      {nested_64, true},
      {nested_65, false},
      {"", false},
      {"[1, 2", false},
      {"[{}]", false},
      {R"("text")", false},
      {"{} {}", false},
      {R"({"a":})", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {"{\"a\":\"\x01\"}", false},
      {"{\"a\":\"\xff\"}", false},
  };
  for (const auto& [text, object] : cases) EXPECT_EQ(is_json_object_text(text), object) << text;
}

}  // namespace
}  // namespace amberlocker
