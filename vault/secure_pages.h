#pragma once
// Pages of memory for secrets alone, from the system: the one place where secure memory
// (secure_memory.h) meets the system's memory calls.
#include <cstddef>

namespace amberlocker {

// The size of a page, the unit in which pages are mapped, locked and kept out of dumps.
std::size_t page_size() noexcept;

// `size` bytes (a multiple of page_size()) of fresh, zeroed pages, mapped for secrets alone: locked
// into RAM where the system's limit allows (past it they stay unlocked; that is no failure) and
// left out of the dumps that the system writes of the process (core dumps; on Windows the error
// reports' dumps). Answers nullptr when no memory can be mapped.
void* map_secure_pages(std::size_t size) noexcept;

// Gives back pages from map_secure_pages; their content was wiped by the caller.
void unmap_secure_pages(void* pages, std::size_t size) noexcept;

}  // namespace amberlocker
