// Tamper evidence of the vault format: a vault sealed here is refused once anyone changes a byte
// of it, a wrong password is still told apart from such a change, vaults sealed without integrity
// (made by the openssl command line) open as before, and what is sealed here opens in a reader of
// the format that knows nothing of the program (the openssl command line again).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/address_swap.h"
#include "tests/support/bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/known_vaults.h"
#include "tests/support/temp_dir.h"
#include "vault/base64.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/wallet.h"
#include "vault/wallet_record.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::bytes;
using testing::read_file;
using testing::swap_address;

const fs::path kFixtures = AMBER_VAULT_FIXTURES;
constexpr const char* kFixturePassword = "correct horse battery staple";

constexpr const char* kOtherAddress = "0x1111111111111111111111111111111111111111";

ordered_json fixture_record(const char* name) { return ordered_json::parse(read_file(kFixtures / name)); }

TEST(Integrity, TheAddressSwapIsRefusedOnlyInAVaultSealedWithIntegrity) {
  const ordered_json record = fixture_record("create_shaped_record.json");
  const std::string address = record["keys"]["address"];
  struct Case {
    const char* name;
    std::string text;
    bool sealed_with_integrity;
  };
  const Case cases[] = {
      {"sealed here", encrypt_data(record, kFixturePassword), true},
      {"sealed with integrity by openssl", read_file(kFixtures / "create_shaped_sealed.vault"), true},
      {"sealed without integrity by openssl", read_file(kFixtures / "create_shaped.vault"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenedVault intact = open_vault_text(bytes(c.text), kFixturePassword);
    EXPECT_EQ(ordered_json(intact.record), record);
    EXPECT_EQ(intact.integrity, c.sealed_with_integrity ? Integrity::verified : Integrity::none);

    const std::string swapped = swap_address(c.text, address, kOtherAddress);
    if (c.sealed_with_integrity) {
      EXPECT_THROW(open_vault_text(bytes(swapped), kFixturePassword), VaultAlteredError);
      EXPECT_THROW(decrypt_data(bytes(swapped), kFixturePassword), VaultAlteredError);
    } else {
      // The limit: without integrity the swap goes through, which is what makes the edit a real one.
      const OpenedVault opened = open_vault_text(bytes(swapped), kFixturePassword);
      EXPECT_EQ(opened.record["keys"]["address"], kOtherAddress);
      EXPECT_EQ(opened.integrity, Integrity::none);
    }
  }
}

TEST(Integrity, AWrongPasswordIsNotTakenForAnAlteredVault) {
  const std::string text = read_file(kFixtures / "create_shaped_sealed.vault");
  for (const char* password : {"", "correct horse battery stapl", "Correct horse battery staple", "x"}) {
    try {
      open_vault_text(bytes(text), password);
      ADD_FAILURE() << "opened with " << password;
    } catch (const VaultAlteredError&) {
      ADD_FAILURE() << "a wrong password counted as an altered vault: " << password;
    } catch (const VaultError&) {
    }
  }
}

// Every byte outside the salt is edited in each of its bits alone and in all of them (with the keys
// of the salt, derived once), and each of the 40 bytes of the address's digits to every other
// value, which takes in every edit that leaves the plaintext JSON text there. Each byte of the salt
// is edited once: that changes the key, so each of these needs a derivation of its own (they run
// side by side).
TEST(Integrity, EverySingleByteEditOfASealedVaultIsRefused) {
  const std::string password = "every byte counts";
  const ordered_json record = new_wallet_record().to_json();
  const SecureBytes sealed = base64_decode(bytes(encrypt_data(record, password)));
  ASSERT_EQ(sealed.size(), 310u);
  const SecureBytes keys = derive_keys(password, std::span(sealed).first(SALT_SIZE));
  ASSERT_EQ(open_sealed(sealed, keys).integrity, Integrity::verified);

  int altered = 0;
  int not_json = 0;
  for (std::size_t at = SALT_SIZE; at < sealed.size(); ++at) {
    const bool in_address = at >= testing::ADDRESS_DIGITS_AT && at < testing::ADDRESS_DIGITS_AT + 40;
    for (unsigned change = 1; change < 256; ++change) {
      if (!in_address && std::popcount(change) != 1 && change != 0xff) continue;
      SecureBytes edited = sealed;
      edited[at] ^= static_cast<std::uint8_t>(change);
      try {
        open_sealed(std::move(edited), keys);
        ADD_FAILURE() << "byte " << at << " XOR " << change << " opened";
      } catch (const VaultAlteredError&) {
        ++altered;
      } catch (const VaultError&) {
        ++not_json;
      }
    }
  }
  // Both kinds of refusal occur: at least every change of an address digit into another one keeps
  // the plaintext JSON text, and an edit of the nonce changes the whole key stream.
  EXPECT_GE(altered, 40 * 15);
  EXPECT_GE(not_json, static_cast<int>(NONCE_SIZE) * 9);

  std::vector<std::string> opened_after_salt_edit(SALT_SIZE);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  workers.reserve(4);
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (std::size_t at; (at = next++) < SALT_SIZE;) {
        SecureBytes edited = sealed;
        edited[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
        try {
          open_vault_text(bytes(base64_encode<std::string>(edited)), password);
          opened_after_salt_edit[at] = "opened";
        } catch (const VaultError&) {
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (std::size_t at = 0; at < SALT_SIZE; ++at) EXPECT_EQ(opened_after_salt_edit[at], "") << "salt byte " << at;
}

TEST(Integrity, VaultsSealedWithoutItOpenAsBefore) {
  for (const testing::KnownVault& f : testing::KNOWN_VAULTS) {
    const OpenedVault opened = open_vault_text(bytes(read_file(kFixtures / f.vault)), f.password);
    EXPECT_EQ(ordered_json(opened.record).dump(), fixture_record(f.record).dump()) << f.vault;
    EXPECT_EQ(opened.integrity, Integrity::none) << f.vault;
  }
}

// derive_keys is one derivation whose first 32 bytes are derive_key's key.
TEST(Integrity, BothKeysComeFromTheFirstBlockOfTheOneDerivation) {
  const std::string salt(32, '\x21');
  const SecureBytes keys = derive_keys("pw", bytes(salt));
  const SecureBytes key = derive_key("pw", bytes(salt));
  ASSERT_EQ(keys.size(), 64u);
  EXPECT_TRUE(std::equal(key.begin(), key.end(), keys.begin()));
}

// What encrypt_data writes, opened by the openssl command line as the format says, with its salt's
// check bytes and its nonce checked there too (fixtures/open-known-vault.sh).
TEST(Integrity, ASealedVaultOpensInAReaderThatKnowsNothingOfTheProgram) {
  const testing::TempDir dir;
  ordered_json record = fixture_record("unusual_record.json");
  record["keys"]["address"] = "0x\xc3\xa9 and a longer text, so that the plaintext spans several AES blocks";
  const std::string password = "p\xc3\xa4ss \xf0\x9f\x94\x90";
  testing::write_file(dir / "vault.dat", encrypt_data(record, password));
  struct Run {
    const char* name;
    std::string label;
    std::string last_line;
  };
  const Run runs[] = {{"the label", testing::INTEGRITY_LABEL, "integrity: verified\n"},
                      {"another label", std::string(testing::INTEGRITY_LABEL) + "!", "integrity: none\n"}};
  for (const Run& run : runs) {
    testing::ChildProcess reader(
        {{(kFixtures / "open-known-vault.sh").string(), (dir / "vault.dat").string(), password, run.label},
         {},
         {},
         std::nullopt,
         std::string()});
    ASSERT_EQ(reader.wait(), 0) << run.name << ": " << reader.err();
    EXPECT_EQ(ordered_json::parse(reader.out()), record) << run.name;
    EXPECT_EQ(reader.out().find(" ,"), std::string::npos) << run.name;
    EXPECT_EQ(reader.err(), run.last_line) << run.name;
  }
}

// The window's side: Wallet tells an altered vault apart and holds nothing of it.
TEST(Integrity, WalletRefusesAnAlteredVaultAndKeepsWhatItHeld) {
  const testing::TempDir dir;
  const testing::WorkingDirectory cwd(dir.path());
  Wallet maker;
  ASSERT_TRUE(maker.create("wallet password"));
  const std::string address = maker.get_address();
  const std::string sealed = read_file("vault.dat");
  fs::remove("vault.dat");
  ASSERT_TRUE(Wallet().create("another wallet"));

  Wallet wallet;
  ASSERT_EQ(wallet.try_unlock("another wallet"), UnlockOutcome::unlocked);
  const std::string held = wallet.get_address();
  testing::write_file("vault.dat", swap_address(sealed, address, kOtherAddress));
  EXPECT_EQ(wallet.try_unlock("wallet password"), UnlockOutcome::altered);
  EXPECT_FALSE(wallet.unlock("wallet password"));
  EXPECT_EQ(wallet.try_unlock("wrong password"), UnlockOutcome::not_opened);
  EXPECT_EQ(wallet.get_address(), held);
  Wallet fresh;
  EXPECT_EQ(fresh.try_unlock("wallet password"), UnlockOutcome::altered);
  EXPECT_TRUE(fresh.data.is_null());
  testing::write_file("vault.dat", sealed);
  EXPECT_EQ(fresh.try_unlock("wallet password"), UnlockOutcome::unlocked);
  EXPECT_EQ(fresh.get_address(), address);
}

}  // namespace
}  // namespace amberlocker
