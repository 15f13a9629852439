// Creates a wallet in the folder given as argv[1] with the password argv[2], then exits 0 (or 1
// when create raises). The kill harness runs it and kills it at chosen moments.
#include <filesystem>
#include <system_error>

#include "vault/wallet.h"

int main(int argc, char** argv) {
  std::error_code error;
  if (argc != 3) return 2;
  std::filesystem::current_path(argv[1], error);
  if (error) return 2;
  try {
    amberlocker::Wallet wallet;
    wallet.create(argv[2]);
    return 0;
  } catch (...) {
    return 1;
  }
}
