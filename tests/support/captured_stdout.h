/*
 * Points descriptor 1 at a file in a private temporary folder and keeps a duplicate of the old
 * descriptor, which the destructor puts back. The stdio buffer is flushed before each switch and
 * each read, so buffered text lands on the side where it was printed.
 */
#pragma once
// Captures what the process writes to standard output (file descriptor 1) during a scope.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace amberlocker::testing {

class CapturedStdout {
 public:
  CapturedStdout() : file_(dir_ / "stdout") {
    (void)std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    std::FILE* f = std::fopen(file_.c_str(), "w");
    if (saved_ < 0 || f == nullptr) throw std::runtime_error("cannot capture standard output");
    ::dup2(::fileno(f), STDOUT_FILENO);
    (void)std::fclose(f);
  }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  ~CapturedStdout() { restore(); }

  // Everything written so far.
  std::string text() const {
    (void)std::fflush(stdout);
    return read_file(file_);
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      (void)std::fflush(stdout);
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }
  TempDir dir_;
  // Must stay declared after dir_: members are initialised in declaration order and the
  // constructor builds this path from dir_.
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace amberlocker::testing
