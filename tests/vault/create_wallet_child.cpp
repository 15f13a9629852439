// Creates a wallet in the folder given as argv[1] with the password argv[2], then exits 0 (or 1
// when create raises). The kill harness runs it and kills it at chosen moments.
#include <unistd.h>

#include <cstdio>

#include "vault/wallet.h"

int main(int argc, char** argv) {
  if (argc != 3 || ::chdir(argv[1]) != 0) return 2;
  try {
    amberlocker::Wallet wallet;
    wallet.create(argv[2]);
    return 0;
  } catch (...) {
    return 1;
  }
}
