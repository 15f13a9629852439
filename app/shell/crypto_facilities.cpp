#include "app/shell/crypto_facilities.h"

#include "vault/crypto.h"

namespace amberlocker {

std::optional<std::string> load_crypto_facilities() { return missing_crypto_facility(); }

}  // namespace amberlocker
