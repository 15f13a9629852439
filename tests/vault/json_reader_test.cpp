#include "vault/json_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace amberlocker {
namespace {

using nlohmann::ordered_json;

// The value with the type of every part written out, so that 1 (unsigned), -1 (signed) and 1.0
// (double) tell apart and member order counts.
std::string typed(const ordered_json& value) {
  std::string out = std::string(value.type_name()) + (value.is_number_unsigned() ? "+" : "") + ":";
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) out += "{" + ordered_json(name).dump() + typed(member) + "}";
  } else if (value.is_array()) {
    for (const auto& element : value) out += "[" + typed(element) + "]";
  } else {
    out += value.dump();
  }
  return out;
}

std::optional<ordered_json> library_parse(const std::string& text) {
  try {
    return ordered_json::parse(text);
  } catch (const ordered_json::exception&) {
    return std::nullopt;
  }
}

// The reader reads what the JSON library reads, to the same values: the library stands for the
// JSON reader the vault format was made with.
TEST(ReadJson, ReadsWhatTheJsonLibraryReads) {
  const std::string texts[] = {
      // numbers
      "0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "123456789012345678901234567890", "1.5", "-1.5e3", "1E+2", "1e-2", "1.0", "0.1", "1e-400",
      "-0.0", "[1e2, 1E2, 1.0e-2, 5e-324]", "1e400", "-1e400", "01", "-", "1.", ".5", "1e", "1e+", "+1", "0x10", "NaN",
      "Infinity", "-01",
      // literals
      "true", "false", "null", "tru", "True", "nul", "nulll",
      // strings
      R"("")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0000")", R"("\u00e9\u20ac\ud83d\ude80")", R"("\uD834\uDD1E")",
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x9a\x80\"", "\"\x7f\"", R"("abc)", "\"a\x01z\"", "\"a\tb\"", R"("\x")",
      R"("\u12")", R"("\u12G4")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800x")", R"("\ud800\")",
      "\"\xc3\"", "\"\xed\xa0\x80\"", "\"\xc0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xff\"",
      // structure
      "[]", "{}", " [ 1 , 2 ] ", "\t\n\r 7 \t\n\r", "[[[[]]]]", R"({"":""})", R"({"a":1,"b":[true,{"c":null}]})",
      R"({"a": 1, "b": 2, "a": 3})", R"({"a": {"x": 1}, "a": [2]})", R"({"z": 1, "a": {"y": 2, "b": 3}})",
      R"([{"a": []}, {}, [[]], ""])", "", " ", "[", "]", "{", "}", "[1,]", R"({"a":1,})", R"({"a" 1})", "{1:2}",
      "[1 2]", "1 2", "[1]]", R"({"a":1}})", R"({"a"})", R"({"a":})", "[,1]", R"({,"a":1})", "/* c */ 1", "1 // c",
      std::string("\0", 1), std::string("\"a\0b\"", 5)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const std::optional<SecureJson> ours = read_json(text);
    const std::optional<ordered_json> theirs = library_parse(text);
    ASSERT_EQ(ours.has_value(), theirs.has_value());
    if (ours) {
      EXPECT_EQ(typed(ordered_json(*ours)), typed(*theirs));
    }
  }
}

// Where the library is laxer, the reader reads the text as RFC 8259 has it: the library skips a
// byte-order mark before the value as if it were white space (the plaintext reader has dropped the
// one mark allowed), and it stops at a NUL byte as at the end of the text, whatever follows.
TEST(ReadJson, RefusesAByteOrderMarkAndWhatFollowsANulByte) {
  const std::string texts[] = {"\xef\xbb\xbf{}", std::string("1\0", 2), std::string("[1]\0", 4),
                               std::string("{}\0garbage", 10), std::string("[1]\0]", 5)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_FALSE(read_json(text));
    EXPECT_TRUE(library_parse(text));
  }
}

// Nesting is kept on a stack of the reader's own, so depth is limited by memory alone.
TEST(ReadJson, ReadsAnyDepthOfNesting) {
  constexpr std::size_t kDepth = 100000;
  const std::optional<SecureJson> arrays = read_json(std::string(kDepth, '[') + std::string(kDepth, ']'));
  ASSERT_TRUE(arrays);
  std::size_t depth = 0;
  const SecureJson* v = &*arrays;
  while (v->is_array()) {
    ++depth;
    if (v->empty()) break;
    v = &v->front();
  }
  EXPECT_EQ(depth, kDepth);

  std::string objects;
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"a": )";
  objects += "\"secret\"" + std::string(kDepth, '}');
  EXPECT_TRUE(read_json(objects));
  EXPECT_FALSE(read_json(std::string(kDepth, '[') + std::string(kDepth - 1, ']')));
}

// Objects of many members, some names given again (keeping their first place and taking their
// last value), in an order that is neither sorted nor the reverse, also inside nested objects.
TEST(ReadJson, ReadsLargeObjectsWithNamesGivenAgainAsTheLibraryDoes) {
  std::string text = "{";
  for (unsigned i = 0; i < 6000; ++i) {
    const unsigned name = (i * 7919u) % 4000u;  // 4000 names, 2000 of them given twice
    if (i != 0) text += ", ";
    text += "\"m" + std::to_string(name) + "\": ";
    text += i % 10 == 0 ? R"({"b": 1, "a": 2, "b": [)" + std::to_string(i) + "]}" : std::to_string(i);
  }
  text += R"(, "": 0, "m17": "last"})";
  const std::optional<SecureJson> ours = read_json(text);
  ASSERT_TRUE(ours);
  const ordered_json theirs = ordered_json::parse(text);
  EXPECT_EQ(ours->size(), 4001u);
  EXPECT_EQ(typed(ordered_json(*ours)), typed(theirs));
}

}  // namespace
}  // namespace amberlocker
