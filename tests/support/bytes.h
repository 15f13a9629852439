#pragma once
// The bytes of a text, as the vault's functions take them.
#include <cstdint>
#include <span>
#include <string_view>

namespace amberlocker::testing {

inline std::span<const std::uint8_t> bytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace amberlocker::testing
