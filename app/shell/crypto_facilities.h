#pragma once
// The cryptography that the vault needs, checked once at start-up: AES-256 in GCM mode and the
// strong random source.
#include <optional>
#include <string>

namespace amberlocker {

// nullopt when both are usable; otherwise what is missing.
std::optional<std::string> load_crypto_facilities();

}  // namespace amberlocker
