// Secure memory on Windows: secret buffers live in pages of their own, apart from the heap, locked
// where the working set allows.
#include <gtest/gtest.h>
#include <windows.h>
// psapi.h needs windows.h first
#include <psapi.h>

#include <cstdint>
#include <vector>

#include "vault/secure_memory.h"

namespace amberlocker {
namespace {

MEMORY_BASIC_INFORMATION region_of(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  ::VirtualQuery(address, &info, sizeof info);
  return info;
}

TEST(WindowsSecureMemory, SecretsLiveInPagesOfTheirOwn) {
  const SecureBytes small(64, 1);
  const SecureBytes large(3 * 4096 + 5, 2);
  const std::vector<std::uint8_t> plain(64, 3);
  for (const SecureBytes* secure : {&small, &large}) {
    const MEMORY_BASIC_INFORMATION info = region_of(secure->data());
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_PRIVATE));
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));
    EXPECT_NE(info.AllocationBase, region_of(plain.data()).AllocationBase) << "shares its allocation with the heap";
  }
  EXPECT_NE(region_of(small.data()).AllocationBase, region_of(large.data()).AllocationBase);
}

bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// VirtualLock's pages show as locked in the working set; wine locks nothing and shows no page as
// locked, so this runs on Windows only.
TEST(WindowsSecureMemory, SecretPagesAreLockedOnWindows) {
  if (under_wine()) GTEST_SKIP() << "wine locks no page (its working set shows none as locked)";
  const SecureBytes secret(64, 1);
  PSAPI_WORKING_SET_EX_INFORMATION page{};
  page.VirtualAddress = const_cast<std::uint8_t*>(secret.data());
  ASSERT_NE(::QueryWorkingSetEx(::GetCurrentProcess(), &page, sizeof page), 0);
  ASSERT_EQ(page.VirtualAttributes.Valid, 1u);
  EXPECT_EQ(page.VirtualAttributes.Locked, 1u);
}

}  // namespace
}  // namespace amberlocker
