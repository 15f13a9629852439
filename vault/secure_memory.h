#pragma once
// Buffers for secrets. Memory handed out by ZeroizingAllocator is wiped with OPENSSL_cleanse before
// it goes back to the heap, so keys, password copies and plaintexts leave nothing behind when the
// buffer grows, shrinks or dies. std::vector is used rather than std::string: a string keeps short
// contents inside the object itself, where no allocator sees them; strings that hold secrets are
// wiped in place with cleanse() instead.
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace amberlocker {

inline void cleanse(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

// Wipes the characters of a string in place (the string keeps its length).
inline void cleanse(std::string& text) noexcept { cleanse(text.data(), text.size()); }

template <class T>
struct ZeroizingAllocator {
  using value_type = T;
  ZeroizingAllocator() noexcept = default;
  template <class U>
  ZeroizingAllocator(const ZeroizingAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    cleanse(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <class U>
  bool operator==(const ZeroizingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecureBytes = std::vector<std::uint8_t, ZeroizingAllocator<std::uint8_t>>;

}  // namespace amberlocker
