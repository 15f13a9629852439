/*
 * Checks freshly made keys and the wallet record built around them. Random values cannot be
 * compared with fixed ones, so the tests look at their form, their decoded size and whether two
 * draws differ. The record's JSON is rebuilt from its own fields, and wiping is tried on a very
 * deep value.
 */
#include "vault/key_set.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "tests/support/bytes.h"
#include "vault/base64.h"
#include "vault/wallet_record.h"

namespace amberlocker {
namespace {

using testing::bytes;

TEST(GenKeys, MakesTheThreeFormsFromIndependentDraws) {
  const KeySet a = gen_keys();
  const KeySet b = gen_keys();
  for (const KeySet* keys : {&a, &b}) {
    EXPECT_TRUE(std::regex_match(keys->address, std::regex("0x[0-9a-f]{40}"))) << keys->address;
    // 32 bytes encode to 44 characters, 43 and one pad; the seed's 64 bytes encode to 88, 86 and
    // two pads. regex_match covers the whole string, so nothing may precede or follow.
    EXPECT_TRUE(std::regex_match(keys->private_key, std::regex("[A-Za-z0-9+/]{43}="))) << keys->private_key;
    EXPECT_TRUE(std::regex_match(keys->seed, std::regex("[A-Za-z0-9+/]{86}=="))) << keys->seed;
    EXPECT_EQ(base64_decode(bytes(keys->private_key)).size(), 32u);
    EXPECT_EQ(base64_decode(bytes(keys->seed)).size(), 64u);
  }
  EXPECT_NE(a.address, b.address);
  EXPECT_NE(a.private_key, b.private_key);
  EXPECT_NE(a.seed, b.seed);
}

TEST(WalletRecordTest, NewRecordHasKeysEmptyCoinsAndTheCurrentSecond) {
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Reading the clock on both sides keeps the check valid when a second boundary falls during the
  // call.
  const auto before = now();
  const WalletRecord record = new_wallet_record();
  const auto after = now();
  EXPECT_GE(record.created, before);
  EXPECT_LE(record.created, after);
  const nlohmann::ordered_json json = record.to_json();
  // dump() writes no spaces, and comparing the whole text also fixes the order of the members.
  EXPECT_EQ(json.dump(), "{\"keys\":{\"address\":\"" + record.keys.address + "\",\"private_key\":\"" +
                             std::string(record.keys.private_key) + "\",\"seed\":\"" + std::string(record.keys.seed) +
                             "\"},\"coins\":{},\"created\":" + std::to_string(record.created) + "}");
}

// A record read from a file can nest deeply; wiping it must not recurse.
TEST(WalletRecordTest, WipeJsonHandlesDeeplyNestedValues) {
  const std::string text = std::string(100000, '[') + "\"secret\"" + std::string(100000, ']');
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(text);
  wipe_json(value);
  // The value itself is left null, not merely its innermost string cleared.
  EXPECT_TRUE(value.is_null());
}

}  // namespace
}  // namespace amberlocker
