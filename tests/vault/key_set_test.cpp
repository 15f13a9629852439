#include "vault/key_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "vault/base64.h"
#include "vault/hex.h"
#include "vault/keccak.h"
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

// Within one key set, the private key, the seed and the address come from draws of their own: no
// 8-byte run of the private key's bytes stands anywhere in the seed's bytes, and the address is not
// the digest of either. With independent random bytes a common run of 8 bytes turns up by chance
// with a probability of about 25 * 57 / 2^64 (25 runs in the key, 57 places in the seed), never in
// practice; a single common byte, by contrast, turns up in most key sets, so shorter runs cannot be
// the test. A seed that copied the key, whole or in part of 8 bytes or more, shows at once.
TEST(GenKeys, DrawsThePrivateKeySeedAndAddressIndependentlyWithinOneSet) {
  constexpr std::size_t kRun = 8;
  for (int round = 0; round < 20; ++round) {
    const KeySet keys = gen_keys();
    const SecureBytes private_key = base64_decode(bytes(keys.private_key));
    const SecureBytes seed = base64_decode(bytes(keys.seed));
    ASSERT_EQ(private_key.size(), 32u);
    ASSERT_EQ(seed.size(), 64u);
    for (std::size_t at = 0; at + kRun <= private_key.size(); ++at) {
      const auto run = std::span(private_key).subspan(at, kRun);
      EXPECT_EQ(std::search(seed.begin(), seed.end(), run.begin(), run.end()), seed.end())
          << "bytes " << at << " to " << at + kRun - 1 << " of the private key stand in the seed";
    }
    for (const SecureBytes* drawn : {&private_key, &seed}) {
      const auto digest = keccak256(*drawn);
      EXPECT_NE(keys.address, "0x" + to_hex(std::span(digest).first(20)))
          << "the address is the digest of another member";
    }
  }
}

// Every byte of each member comes from the random source: over 48 key sets, each byte position
// of the seed, the private key and the address takes more than one value. Drawn at random, a
// position keeps one value through all of them with a probability of 2^-376; a position that is
// not drawn (a seed of which only the first half is filled, ending in a run of "A") keeps it always.
TEST(GenKeys, EveryBytePositionOfEachMemberTakesMoreThanOneValue) {
  constexpr int kSets = 48;
  struct Member {
    const char* name;
    std::size_t size;
    std::vector<std::set<std::uint8_t>> seen;
  };
  Member members[] = {{"seed", 64, {}}, {"private_key", 32, {}}, {"address", 20, {}}};
  for (Member& member : members) member.seen.resize(member.size);
  for (int round = 0; round < kSets; ++round) {
    const KeySet keys = gen_keys();
    const SecureBytes seed = base64_decode(bytes(keys.seed));
    const SecureBytes private_key = base64_decode(bytes(keys.private_key));
    std::vector<std::uint8_t> address;
    for (std::size_t at = 2; at + 1 < keys.address.size(); at += 2) {
      address.push_back(static_cast<std::uint8_t>(hex_value(keys.address[at]) * 16 + hex_value(keys.address[at + 1])));
    }
    const std::span<const std::uint8_t> drawn[] = {seed, private_key, address};
    for (std::size_t m = 0; m < std::size(members); ++m) {
      ASSERT_EQ(drawn[m].size(), members[m].size) << members[m].name;
      for (std::size_t at = 0; at < drawn[m].size(); ++at) members[m].seen[at].insert(drawn[m][at]);
    }
  }
  for (const Member& member : members) {
    for (std::size_t at = 0; at < member.size; ++at) {
      EXPECT_GT(member.seen[at].size(), 1u)
          << "byte " << at << " of the " << member.name << " is always " << int(*member.seen[at].begin());
    }
  }
}

TEST(WalletRecordTest, NewRecordHasKeysEmptyCoinsAndTheCurrentSecond) {
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const auto before = now();
  const WalletRecord record = new_wallet_record();
  const auto after = now();
  EXPECT_GE(record.created, before);
  EXPECT_LE(record.created, after);
  EXPECT_EQ(record.coins, nlohmann::ordered_json::object());

  // Its members and their order, with keys of known text in place of the new ones.
  WalletRecord known = record;
  known.keys.address = "0x00112233445566778899aabbccddeeff00112233";
  known.keys.private_key = "cHJpdmF0ZSBrZXkgb2YgdGhpcnR5LXR3byBieXRlcyE=";
  known.keys.seed = "c2VlZA==";
  known.created = 1765432100;
  EXPECT_EQ(nlohmann::ordered_json(known.to_json()).dump(),
            R"({"keys":{"address":"0x00112233445566778899aabbccddeeff00112233",)"
            R"("private_key":"cHJpdmF0ZSBrZXkgb2YgdGhpcnR5LXR3byBieXRlcyE=","seed":"c2VlZA=="},)"
            R"("coins":{},"created":1765432100})");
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
