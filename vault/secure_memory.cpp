#include "vault/secure_memory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <mutex>
#include <new>

#include "vault/secure_pages.h"

namespace amberlocker {
namespace {

// Blocks up to MAX_SLOT bytes are slots of a size class (powers of two from MIN_SLOT) cut from
// arenas of ARENA_SIZE bytes; a larger block gets a mapping of its own. Either way the pages are
// mapped for secrets alone (secure_pages.h), so that locking and keeping them out of dumps, which
// act on whole pages, touch no other object of the heap. A slot's offset in its page-aligned arena
// is a multiple of its size, so every slot is aligned to its size.
constexpr std::size_t MIN_SLOT = 16;
constexpr std::size_t MAX_SLOT = 2048;
constexpr std::size_t CLASSES = std::countr_zero(MAX_SLOT) - std::countr_zero(MIN_SLOT) + 1;
// 16 KiB: four pages, so that the first arena of every class in use (eight at most) stays well
// within the smallest lock limit that systems still set, 64 KiB.
constexpr std::size_t ARENA_SIZE = 16 * 1024;

std::size_t round_up(std::size_t size, std::size_t unit) noexcept { return (size + unit - 1) / unit * unit; }

void* map_secure(std::size_t size) {
  void* pages = map_secure_pages(size);
  if (pages == nullptr) throw std::bad_alloc();
  return pages;
}

void unmap_secure(void* pages, std::size_t size) noexcept {
  cleanse(pages, size);
  unmap_secure_pages(pages, size);
}

struct FreeSlot {
  FreeSlot* next;
};

// The slots of the size classes. Arenas are never unmapped: their number is bounded by the most
// secret memory held at one time, and a freed slot is wiped at once.
class Pool {
 public:
  void* allocate(std::size_t size) {
    const std::size_t index = class_of(size);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_[index] == nullptr) add_arena(index);
    FreeSlot* slot = free_[index];
    free_[index] = slot->next;
    slot->next = nullptr;  // the rest was wiped when the slot was freed, or is fresh from the system
    return slot;
  }

  void deallocate(void* block, std::size_t size) noexcept {
    const std::size_t index = class_of(size);
    cleanse(block, slot_size(index));
    const std::lock_guard<std::mutex> lock(mutex_);
    auto* slot = static_cast<FreeSlot*>(block);
    slot->next = free_[index];
    free_[index] = slot;
  }

 private:
  static std::size_t class_of(std::size_t size) noexcept {
    return static_cast<std::size_t>(std::countr_zero(std::bit_ceil(std::max(size, MIN_SLOT)))) -
           static_cast<std::size_t>(std::countr_zero(MIN_SLOT));
  }
  static std::size_t slot_size(std::size_t index) noexcept { return MIN_SLOT << index; }

  void add_arena(std::size_t index) {
    auto* arena = static_cast<unsigned char*>(map_secure(ARENA_SIZE));
    const std::size_t size = slot_size(index);
    for (std::size_t offset = ARENA_SIZE; offset >= size; offset -= size) {
      auto* slot = reinterpret_cast<FreeSlot*>(arena + offset - size);
      slot->next = free_[index];
      free_[index] = slot;
    }
  }

  std::mutex mutex_;
  std::array<FreeSlot*, CLASSES> free_{};
};

// Never destroyed: secure memory must outlive every object that holds some, the process-wide
// Wallet among them, whatever the order in which static objects end.
Pool& pool() {
  static Pool* const instance = new Pool;
  return *instance;
}

bool fits_a_slot(std::size_t size, std::size_t alignment) noexcept { return size <= MAX_SLOT && alignment <= MAX_SLOT; }

}  // namespace

void* secure_allocate(std::size_t count, std::size_t object_size, std::size_t alignment) {
  if (object_size != 0 && count > std::numeric_limits<std::size_t>::max() / object_size) {
    throw std::bad_array_new_length();
  }
  const std::size_t size = count * object_size;
  if (alignment > page_size() || size > std::numeric_limits<std::size_t>::max() - page_size()) throw std::bad_alloc();
  if (fits_a_slot(size, alignment)) return pool().allocate(std::max(size, alignment));
  return map_secure(round_up(size, page_size()));
}

void secure_deallocate(void* block, std::size_t count, std::size_t object_size, std::size_t alignment) noexcept {
  if (block == nullptr) return;
  const std::size_t size = count * object_size;
  if (fits_a_slot(size, alignment)) {
    pool().deallocate(block, std::max(size, alignment));
  } else {
    unmap_secure(block, round_up(size, page_size()));
  }
}

}  // namespace amberlocker
