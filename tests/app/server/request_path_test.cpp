/*
 * Checks how request targets are parsed into decoded names plus a trailing-slash flag, and how
 * such paths are turned back into text. A table pairs raw targets with the expected path or a
 * refusal. A round trip then encodes names full of reserved characters and parses the result
 * again.
 */
#include "app/server/request_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace amberlocker {
namespace {

struct ParseCase {
  std::string target;
  // nullopt means that the target must be refused.
  std::optional<RequestPath> expected;
};

RequestPath path(std::vector<std::string> segments, bool trailing_slash) {
  return {std::move(segments), trailing_slash};
}

TEST(RequestPath, TakesTargetsApartIntoPlainNamesOrRefusesThem) {
  using namespace std::string_literals;
  // Names are judged in their decoded form: "/%2E./a" holds ".." and is refused, while "%2B" and a
  // bare "+" both give a plus sign. In "/a%%41" the two characters after the first % are "%4",
  // which are not two hex digits. The `s` suffix keeps the NUL inside its literal, which would
  // otherwise end at "/a".
  const std::vector<ParseCase> cases = {
      {"/", path({}, true)},
      {"//", path({}, true)},
      {"/a/b.txt", path({"a", "b.txt"}, false)},
      {"/a/b/", path({"a", "b"}, true)},
      {"/a//b", path({"a", "b"}, false)},
      {"/a%20b%2Bc+d", path({"a b+c+d"}, false)},
      {"/%C3%A9t%c3%a9", path({"\xC3\xA9t\xC3\xA9"}, false)},
      {"/a?x=../../etc&y=%00", path({"a"}, false)},
      {"/dir/?q", path({"dir"}, true)},
      {"/a#frag/..", path({"a"}, false)},
      {"/...", path({"..."}, false)},
      {"/.hidden", path({".hidden"}, false)},
      {"", std::nullopt},
      {"a/b", std::nullopt},
      {"*", std::nullopt},
      {"http://host/a", std::nullopt},
      {"?/a", std::nullopt},
      {"/..", std::nullopt},
      {"/a/../b", std::nullopt},
      {"/./a", std::nullopt},
      {"/%2e%2e/a", std::nullopt},
      {"/%2E./a", std::nullopt},
      {"/.%2e", std::nullopt},
      {"/%2e", std::nullopt},
      {"/a%2fb", std::nullopt},
      {"/a%2F..%2F..%2Fb", std::nullopt},
      {"/a\\b", std::nullopt},
      {"/..\\..\\b", std::nullopt},
      {"/a%5cb", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/a\0b"s, std::nullopt},
      {"/a%", std::nullopt},
      {"/a%4", std::nullopt},
      {"/a%zz", std::nullopt},
      {"/a%%41", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(parse_request_path(c.target), c.expected) << "target: " << c.target;
  }
}

TEST(RequestPath, EncodingGivesBackTheSameNames) {
  const RequestPath original = path({"a b", "<x>&\"'#?%", "\xC3\xA9", "~._-Az09", "+:;=@!$"}, true);
  const std::string encoded = encode_request_path(original);
  EXPECT_EQ(encoded.find_first_not_of("/%ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
            std::string::npos)
      << encoded;
  EXPECT_EQ(parse_request_path(encoded), original);
  EXPECT_EQ(encode_path_segment("javascript:x"), "javascript%3Ax");
  EXPECT_EQ(display_request_path(path({"a b", "c"}, false)), "/a b/c");
  // Not a round trip: "/" parses back with the trailing slash set, as the table above shows.
  EXPECT_EQ(encode_request_path(path({}, false)), "/");
}

}  // namespace
}  // namespace amberlocker
