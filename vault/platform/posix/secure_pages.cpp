#include "vault/secure_pages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace amberlocker {

std::size_t page_size() noexcept {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// A new mapping for secrets: locked where the limit allows, left out of core dumps.
void* map_secure_pages(std::size_t size) noexcept {
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return nullptr;
  ::madvise(pages, size, MADV_DONTDUMP);  // fails only on kernels older than 3.4: nothing to do then
  ::mlock(pages, size);                   // past RLIMIT_MEMLOCK the pages stay unlocked
  return pages;
}

void unmap_secure_pages(void* pages, std::size_t size) noexcept {
  ::munlock(pages, size);
  ::munmap(pages, size);
}

}  // namespace amberlocker
