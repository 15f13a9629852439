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

// A vault sealed with integrity that opened to JSON text whose MAC does not match: its content was
// changed after it was sealed (by someone without the password), and it was not opened.
class VaultAlteredError : public VaultError {
 public:
  VaultAlteredError() : VaultError("the vault was changed after it was sealed; it was not opened") {}
};

}  // namespace amberlocker
