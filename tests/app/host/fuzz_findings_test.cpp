// Inputs that fuzzing turned up (tests/fuzz), kept as ordinary cases so that they stay answered
// the way they are now.
#include <gtest/gtest.h>

#include <string_view>
#include <variant>

#include "app/host/call_decoder.h"
#include "app/host/text_array_reader.h"

namespace amberlocker {
namespace {

using namespace std::string_view_literals;

// The JSON library takes a NUL byte for the end of its input and reads ["1x0123"] here; the
// bridge's reader must refuse it as text after the array, wherever the NUL bytes stand.
TEST(FuzzFindings, NulBytesAfterTheArrayAreTextAfterTheArray) {
  for (const std::string_view arguments : {"[\"1x0123\"]\0\0\0"sv, "[\"1x0123\"] \0"sv, "[]\0"sv}) {
    const auto parsed = parse_json_text_array(arguments);
    ASSERT_TRUE(std::holds_alternative<JsonSyntaxError>(parsed)) << arguments.size();
    EXPECT_EQ(std::get<JsonSyntaxError>(parsed).reason, "unexpected text after the array");
    EXPECT_EQ(std::get<JsonSyntaxError>(parsed).offset, arguments.find('\0'));
  }
  constexpr CallSignature table[] = {{"start_mining", 1}};
  const auto call = decode_call("start_mining", "[\"1x0123\"]\0\0"sv, table);
  ASSERT_TRUE(std::holds_alternative<CallRejection>(call));
  EXPECT_EQ(std::get<CallRejection>(call).message,
            "malformed arguments for \"start_mining\": unexpected text after the array at byte 10");
}

}  // namespace
}  // namespace amberlocker
