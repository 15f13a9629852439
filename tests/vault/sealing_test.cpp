#include "vault/sealing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/known_vaults.h"
#include "tests/support/reference_crypto.h"
#include "tests/support/temp_dir.h"
#include "vault/base64.h"
#include "vault/hex.h"
#include "vault/vault_error.h"
#include "vault/wallet_record.h"

namespace amberlocker {
namespace {

using nlohmann::ordered_json;
using namespace std::string_literals;
using testing::read_file;

using testing::bytes;

const std::filesystem::path kFixtures = AMBER_VAULT_FIXTURES;

ordered_json sample_record() { return new_wallet_record().to_json(); }

TEST(DeriveKey, IsPbkdf2Sha512With100000IterationsAnd32Bytes) {
  const std::string salt(32, '\x11');
  const SecureBytes key = derive_key("password", bytes(salt));
  EXPECT_EQ(to_hex(key), to_hex(testing::reference_pbkdf2_sha512("password", bytes(salt), 100000, 32)));
  EXPECT_EQ(to_hex(derive_key("password", bytes(salt))), to_hex(key));
  EXPECT_NE(to_hex(derive_key("password", bytes(std::string(32, '\x12')))), to_hex(key));
}

// The bytes ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids, and FF occurs in no
// UTF-8 text.
TEST(DeriveKey, RefusesAPasswordWithoutUtf8Form) {
  const std::string salt(32, '\x11');
  EXPECT_THROW(derive_key("lone \xed\xa0\x80 surrogate", bytes(salt)), VaultError);
  EXPECT_THROW(derive_key("\xff", bytes(salt)), VaultError);
}

// Vault text made by the openssl command line alone (fixtures/make-known-vault.sh).
TEST(DecryptData, OpensVaultTextMadeIndependently) {
  for (const testing::KnownVault& f : testing::KNOWN_VAULTS) {
    const std::string token = read_file(kFixtures / f.vault);
    const std::string record_text = read_file(kFixtures / f.record);
    const ordered_json opened = decrypt_data(bytes(token), f.password);
    EXPECT_EQ(opened, ordered_json::parse(record_text)) << f.vault;
    EXPECT_EQ(opened.dump(), ordered_json::parse(record_text).dump()) << "member order of " << f.vault;
  }
}

TEST(EncryptData, SealsACreateShapedRecordTo416CharactersThatOpenAgain) {
  const ordered_json record = sample_record();
  const std::string text = encrypt_data(record, "pw");
  // The 310 bytes are 44 of salt and nonce plus 266 of JSON text. They make 103 groups of three
  // and one byte over, hence 104 * 4 = 416 characters ending in "==".
  EXPECT_EQ(text.size(), 416u);
  EXPECT_EQ(text.substr(414), "==");
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(base64_decode(bytes(text)).size(), 310u);
  const ordered_json opened = decrypt_data(bytes(text), "pw");
  EXPECT_EQ(opened.dump(), record.dump());
}

// XORs `data` with the AES-256-GCM key stream of `key` and `nonce`, computed independently of the
// product with the system library's AES-256-CTR (OpenSSL's; CNG's AES on Windows) from the counter
// block nonce || 00000002.
void apply_ctr_key_stream(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                          std::span<std::uint8_t> data) {
  std::uint8_t counter[16];
  std::copy_n(nonce.begin(), 12, counter);
  counter[12] = counter[13] = counter[14] = 0;
  counter[15] = 2;
  testing::reference_aes256_ctr(key, counter, data);
}

// Vault text whose plaintext is exactly `plaintext`, whatever bytes it holds.
std::string seal_plaintext(const std::string& plaintext, const std::string& password) {
  // Salt and nonce are all 0x5a, which makes the result repeatable; the plaintext then replaces
  // the filler from offset 44 on.
  std::vector<std::uint8_t> sealed(44 + plaintext.size(), 0x5a);
  std::copy(plaintext.begin(), plaintext.end(), sealed.begin() + 44);
  const SecureBytes key = derive_key(password, std::span(sealed).first(32));
  apply_ctr_key_stream(key, std::span(sealed).subspan(32, 12), std::span(sealed).subspan(44));
  return base64_encode(sealed);
}

// The sealed data is salt || nonce || plaintext XOR the GCM key stream: the same key stream
// computed here recovers the record's JSON text exactly as the vault format writes it.
TEST(EncryptData, WritesSaltNonceAndTheCounterModeCiphertextOfTheJsonText) {
  ordered_json record;
  record["b"] = "\xc3\xa9";
  record["a"] = ordered_json::object();
  const std::string password = "pw \xe2\x9c\x93";
  SecureBytes sealed = base64_decode(bytes(encrypt_data(record, password)));
  // The spans taken below need at least 44 bytes, so the test must stop here if there are fewer.
  ASSERT_GT(sealed.size(), 44u);
  const SecureBytes key = derive_key(password, std::span(sealed).first(32));
  apply_ctr_key_stream(key, std::span(sealed).subspan(32, 12), std::span(sealed).subspan(44));
  EXPECT_EQ(std::string(sealed.begin() + 44, sealed.end()), R"({"b": "\u00e9", "a": {}})");
}

TEST(EncryptData, DrawsANewSaltAndNonceForEverySealing) {
  const ordered_json record = sample_record();
  const std::string first = encrypt_data(record, "same");
  const std::string second = encrypt_data(record, "same");
  const SecureBytes a = base64_decode(bytes(first));
  const SecureBytes b = base64_decode(bytes(second));
  EXPECT_FALSE(std::equal(a.begin(), a.begin() + 32, b.begin())) << "salt";
  EXPECT_FALSE(std::equal(a.begin() + 32, a.begin() + 44, b.begin() + 32)) << "nonce";
  EXPECT_EQ(decrypt_data(bytes(first), "same"), decrypt_data(bytes(second), "same"));
}

TEST(EncryptData, SealsNonAsciiTextAsEscapesAndOpensItAgain) {
  ordered_json record = sample_record();
  record["coins"]["ETH"] = "caf\xc3\xa9 \xf0\x9f\x9a\x80";
  record["created"] = 1765432100;
  const std::string text = encrypt_data(record, "");
  // The 266 bytes of a new record with a ten-digit `created`, and in its coins `"ETH": "caf\u00e9
  // \ud83d\ude80"`: 31 more, "é" and "🚀" (2 and 4 UTF-8 bytes) written as 6 and 12 characters.
  EXPECT_EQ(base64_decode(bytes(text)).size() - 44, 297u);
  EXPECT_EQ(ordered_json(decrypt_data(bytes(text), "")), record);
  EXPECT_THROW(decrypt_data(bytes(text), " "), VaultError);
}

TEST(DecryptData, IgnoresLineBreaksSpacesAndAByteOrderMarkInsertedAnywhere) {
  const ordered_json record = sample_record();
  const std::string text = encrypt_data(record, "pw");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const std::string inserts[] = {"\n", "\r\n", " ", "\t", "\xef\xbb\xbf"};
  for (const auto& insert : inserts) {
    // The last three positions fall before, between and after the two "=" characters, so padding
    // may be split as well.
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{76}, std::size_t{200}, text.size() - 2,
                                 text.size() - 1, text.size()}) {
      std::string changed = text;
      changed.insert(at, insert);
      EXPECT_EQ(ordered_json(decrypt_data(bytes(changed), "pw")), record) << "at " << at;
    }
  }
  std::string everywhere;
  for (const char c : text) (everywhere += c) += "\r\n";
  EXPECT_EQ(ordered_json(decrypt_data(bytes("\xef\xbb\xbf" + everywhere), "pw")), record);
}

TEST(DecryptData, FailsOnBadPaddingAndShortData) {
  const std::string text = encrypt_data(sample_record(), "pw");
  ASSERT_EQ(text.substr(text.size() - 2), "==");
  // Cutting to 412 characters leaves 103 whole groups; the added "Q" carries only 6 bits, too few
  // for a byte.
  const std::string cases[] = {
      text.substr(0, text.size() - 1),                  // one "=" short
      text.substr(0, text.size() - 2),                  // no padding
      text.substr(0, 412) + "Q",                        // one data character left over
      "",                                               // empty file
      base64_encode(std::vector<std::uint8_t>(44, 1)),  // salt and nonce, no ciphertext
      base64_encode(std::vector<std::uint8_t>(20, 1)),
  };
  for (const auto& c : cases) EXPECT_THROW(decrypt_data(bytes(c), "pw"), VaultError) << c.size();
  // What follows completed padding is ignored.
  EXPECT_NO_THROW(decrypt_data(bytes(text + "QUJD"), "pw"));
}

TEST(DecryptData, AWrongPasswordFailsLikeDamagedContent) {
  const std::string text = encrypt_data(sample_record(), "right");
  EXPECT_THROW(decrypt_data(bytes(text), "wrong"), VaultError);
  EXPECT_THROW(decrypt_data(bytes(text), "Right"), VaultError);
  // Without a tag, damage shows only where it breaks the JSON text: here its opening brace.
  SecureBytes sealed = base64_decode(bytes(text));
  // Offset 44 is the first ciphertext byte, and a flipped bit there flips the same plaintext bit:
  // "{" (0x7b) opens as "z" (0x7a).
  sealed[44] ^= 0x01;
  EXPECT_THROW(decrypt_data(bytes(base64_encode(sealed)), "right"), VaultError);
  std::string damaged_salt = text;
  // Picks a character that differs from the present one, so the salt's first byte, and with it the
  // derived key, really changes.
  damaged_salt[0] = damaged_salt[0] == 'A' ? 'B' : 'A';
  EXPECT_THROW(decrypt_data(bytes(damaged_salt), "right"), VaultError);
}

// The plaintext is one JSON text and nothing after it but white space: a NUL byte does not end it.
TEST(DecryptData, FailsOnAPlaintextWithTextAfterANulByte) {
  const std::string record = R"({"keys": {"address": "0x1"}})";
  // Shows first that hand-sealed text opens, trailing white space included, so the failures below
  // come from the NUL byte and not from the helper.
  EXPECT_EQ(ordered_json(decrypt_data(bytes(seal_plaintext(record + " \n", "pw")), "pw")), ordered_json::parse(record));
  // The s suffix keeps the whole literal; as a plain C string each would end at its NUL byte.
  for (const std::string& plaintext : {record + "\0}}}not json"s, record + "\0"s, "{}\0garbage"s}) {
    EXPECT_THROW(decrypt_data(bytes(seal_plaintext(plaintext, "pw")), "pw"), VaultError)
        << ::testing::PrintToString(plaintext);
  }
}

}  // namespace
}  // namespace amberlocker
