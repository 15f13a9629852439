#include "vault/secure_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/temp_dir.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

// One mapping of the process as /proc/self/smaps describes it.
struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::size_t locked_kb = 0;
  std::vector<std::string> flags;  // VmFlags: "dd" is MADV_DONTDUMP, "lo" locked

  bool has(const std::string& flag) const {
    for (const auto& f : flags)
      if (f == flag) return true;
    return false;
  }
};

std::optional<Mapping> mapping_of(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  std::optional<Mapping> current;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (line.find(':') > line.find(' ') && (fields >> std::hex >> start >> dash >> end) && dash == '-') {
      if (current && current->start <= at && at < current->end) return current;
      current = Mapping{start, end, 0, {}};
      continue;
    }
    if (!current) continue;
    std::istringstream values(line);
    std::string key;
    values >> key;
    if (key == "Locked:") values >> current->locked_kb;
    if (key == "VmFlags:") {
      for (std::string flag; values >> flag;) current->flags.push_back(flag);
    }
  }
  if (current && current->start <= at && at < current->end) return current;
  return std::nullopt;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // AddressSanitizer turns mlock into a no-op
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Whether this process may lock `bytes` more: the limit allows it, or it has the privilege that
// lifts the limit (root's CAP_IPC_LOCK).
bool may_lock(std::size_t bytes) {
  if (kSanitized) return false;
  rlimit limit{};
  if (::getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return false;
  return ::geteuid() == 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= bytes + (1u << 20);
}

void expect_secure(const void* address, const char* what) {
  const auto mapping = mapping_of(address);
  ASSERT_TRUE(mapping) << what << ": no mapping holds it";
  EXPECT_TRUE(mapping->has("dd")) << what << ": its pages are not marked MADV_DONTDUMP";
  if (may_lock(1u << 20)) {
    EXPECT_TRUE(mapping->has("lo")) << what << ": its pages are not locked";
    EXPECT_GT(mapping->locked_kb, 0u) << what;
  }
}

TEST(SecureMemory, SecureBytesLiveInLockedPagesThatCoreDumpsLeaveOut) {
  for (const std::size_t size : {std::size_t{32}, std::size_t{300}, std::size_t{3 * 4096 + 5}}) {
    SCOPED_TRACE(size);
    SecureBytes buffer(size, 0xA5);
    expect_secure(buffer.data(), "the buffer's first byte");
    expect_secure(buffer.data() + size - 1, "the buffer's last byte");
  }
}

// madvise and mlock work on whole pages: the pages of secure buffers hold nothing else, so that
// no other object of the heap is locked, left out of dumps, or unlocked with them.
TEST(SecureMemory, SecurePagesHoldNoOrdinaryHeapObject) {
  const SecureBytes secure(64, 1);
  const std::vector<std::uint8_t> plain_before(64, 2);
  const std::vector<std::uint8_t> plain_after(64, 3);
  const auto mapping = mapping_of(secure.data());
  ASSERT_TRUE(mapping);
  for (const auto* plain : {&plain_before, &plain_after}) {
    const auto at = reinterpret_cast<std::uintptr_t>(plain->data());
    EXPECT_FALSE(mapping->start <= at && at < mapping->end);
    const auto heap = mapping_of(plain->data());
    ASSERT_TRUE(heap);
    EXPECT_FALSE(heap->has("dd"));
    EXPECT_FALSE(heap->has("lo"));
  }
}

// Locking is best effort: beyond RLIMIT_MEMLOCK (here a child that may lock 16 KiB and has no
// privilege to lift the limit) secure buffers still work, and their pages still stay out of dumps.
TEST(SecureMemory, BuffersBeyondTheLockLimitStillWork) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit small{16384, 16384};
    if (::setrlimit(RLIMIT_MEMLOCK, &small) != 0) ::_exit(10);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(11);
    try {
      constexpr std::size_t kSize = 1u << 20;
      SecureBytes big(kSize, 0x5A);
      for (const auto byte : big)
        if (byte != 0x5A) ::_exit(12);
      SecureBytes small_one(100, 0x11);
      const auto mapping = mapping_of(big.data());
      if (!mapping) ::_exit(13);
      if (!mapping->has("dd")) ::_exit(14);
      if (mapping->has("lo")) ::_exit(15);
    } catch (...) {
      ::_exit(16);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setrlimit, 11 setuid, 12 content, 13 no mapping, 14 not dd, 15 locked, "
                                       "16 the allocation failed";
}

// The held record's texts (here the private key and the seed) are in the same kind of pages,
// both for a record just made and for one read from the vault file.
TEST(SecureMemory, TheHeldRecordsSecretsLiveInLockedPages) {
  testing::TempDir dir;
  testing::WorkingDirectory cwd(dir.path());
  Wallet made;
  ASSERT_TRUE(made.create("pw"));
  Wallet opened;
  ASSERT_TRUE(opened.unlock("pw"));
  using Json = std::remove_cvref_t<decltype(made.data)>;
  for (const Wallet* wallet : {&made, &opened}) {
    SCOPED_TRACE(wallet == &made ? "created" : "unlocked");
    for (const char* name : {"private_key", "seed"}) {
      const auto& text = wallet->data.at("keys").at(name).get_ref<const Json::string_t&>();
      expect_secure(&text, name);
      expect_secure(text.data(), name);
    }
  }
}

}  // namespace
}  // namespace amberlocker
