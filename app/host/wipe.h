#pragma once
// Overwrites call texts before they are dropped, so that arguments (which can be passwords) and
// answers (which can hold the seed) leave no copy in freed memory. The vault's cleanse: a string's
// whole capacity, where a short or moved-from string keeps its characters, and the string is
// left empty.
#include <cstddef>
#include <string>
#include <vector>

#include "vault/secure_memory.h"

namespace amberlocker {

inline void wipe(char* data, std::size_t size) noexcept { cleanse(data, size); }

inline void wipe(std::string& text) noexcept { cleanse(text); }

inline void wipe(std::vector<std::string>& texts) noexcept {
  for (auto& text : texts) cleanse(text);
}

}  // namespace amberlocker
