#pragma once
// Memory for secrets. SecureAllocator takes its memory from pages that hold nothing but secrets:
// they are locked into RAM where the lock limit allows (so they are never written to swap), kept
// out of the system's dumps of the process (MADV_DONTDUMP: a core dump leaves them out), and every
// block is wiped with cleanse before it is handed back, so keys, plaintexts and the held record's
// texts leave nothing behind when a buffer grows, shrinks or dies. Locking is best effort: past
// RLIMIT_MEMLOCK (on Windows, the working set's quota) the pages are merely unlocked, never a
// failure.
//
// SecureBytes holds byte buffers (keys, plaintexts, the sealed data), SecureString texts (the
// private key and the seed, and the strings of SecureJson, see secure_json.h). An ordinary
// std::string that held a secret is wiped with cleanse() before it is dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace amberlocker {

// Overwrites `size` bytes at `data` with zeros in a way that the compiler cannot leave out
// (OPENSSL_cleanse; SecureZeroMemory on Windows). A null `data` or a size of 0 does nothing.
void cleanse(void* data, std::size_t size) noexcept;

// Wipes the whole capacity of a string and leaves it empty. The capacity, not the size: a short
// string keeps its characters inside the object itself, and a string moved from keeps them there
// although its size is 0.
template <class Allocator>
void cleanse(std::basic_string<char, std::char_traits<char>, Allocator>& text) noexcept {
  text.resize(text.capacity());  // within the capacity: never reallocates
  cleanse(text.data(), text.size());
  text.clear();
}

// A zeroed block for `count` objects of `size` bytes aligned to `alignment` (a power of two, at
// most a page) in secure pages. Raises std::bad_alloc when no memory can be mapped or the size
// overflows.
void* secure_allocate(std::size_t count, std::size_t size, std::size_t alignment);

// Wipes the block and gives it back; `count`, `size` and `alignment` as it was allocated with.
void secure_deallocate(void* block, std::size_t count, std::size_t size, std::size_t alignment) noexcept;

template <class T>
struct SecureAllocator {
  using value_type = T;
  SecureAllocator() noexcept = default;
  template <class U>
  SecureAllocator(const SecureAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t n) { return static_cast<T*>(secure_allocate(n, sizeof(T), alignof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { secure_deallocate(p, n, sizeof(T), alignof(T)); }
  template <class U>
  bool operator==(const SecureAllocator<U>&) const noexcept {
    return true;
  }
};

using SecureBytes = std::vector<std::uint8_t, SecureAllocator<std::uint8_t>>;
using SecureString = std::basic_string<char, std::char_traits<char>, SecureAllocator<char>>;

}  // namespace amberlocker
