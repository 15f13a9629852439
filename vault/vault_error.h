#pragma once
// The one error type of the vault: every failure of sealing, opening, key generation and the
// vault file is raised as a VaultError with a message that says what went wrong.
#include <stdexcept>
#include <string>

namespace amberlocker {

class VaultError : public std::runtime_error {
 public:
  explicit VaultError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace amberlocker
