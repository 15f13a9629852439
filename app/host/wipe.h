#pragma once
// Overwrites the characters of call texts in place before they are dropped, so that arguments
// (which can be passwords) and answers (which can hold the seed) leave no copy in freed memory.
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
