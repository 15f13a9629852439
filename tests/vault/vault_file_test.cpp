// Reading the vault file: only a regular file is read, nothing is waited on, and no more than
// VAULT_FILE_MAX_BYTES is ever read, whatever stands at the vault's path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/vault_file.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WorkingDirectory;
using testing::write_file;

const std::string kNotRegular = "vault.dat is not a regular file";
const std::string kTooLarge = "vault.dat is larger than " + std::to_string(VAULT_FILE_MAX_BYTES) + " bytes";

// What reading `path` came to: the error text, or how many bytes were read.
std::string outcome_of_reading(const fs::path& path) {
  try {
    return "read " + std::to_string(read_whole_file(path).size()) + " bytes";
  } catch (const VaultError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("not a VaultError: ") + e.what();
  }
}

// Runs `body` in a child process and answers what it answered. A child still running after a
// generous limit is killed and the answer says so: for reads that could wait forever, so that a
// reader that waits fails the test instead of hanging the test run.
std::string in_child_with_limit(const std::function<std::string()>& body) {
  constexpr unsigned kLimitSeconds = 30;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "(no pipe to the child)";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    ::alarm(kLimitSeconds);  // SIGALRM ends the child
    const std::string answer = body();
    const bool written = ::write(out[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(out[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    return "(still waiting after " + std::to_string(kLimitSeconds) + " s)";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "(the child failed: status " + std::to_string(status) + ")";
  return answer;
}

class VaultFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  WorkingDirectory cwd{dir.path()};
  fs::path vault = dir / "vault.dat";
};

// A FIFO once made unlock wait forever for a writer; a directory, a device or a socket is not a
// vault either. Each is refused at once, by name, and unlock answers false.
TEST_F(VaultFileTest, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
  struct Entry {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Entry entries[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << std::strerror(errno); }},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"character device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
      {"socket",
       [](const fs::path& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, p.filename().c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
         ::close(fd);  // the socket's entry stays
       }},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    fs::remove_all(vault);
    entry.make(vault);
    EXPECT_EQ(in_child_with_limit([] { return outcome_of_reading("vault.dat"); }), kNotRegular);
    EXPECT_EQ(in_child_with_limit([] { return std::string(Wallet().unlock("pw") ? "unlocked" : "refused"); }),
              std::string("refused"));
  }
}

// A symbolic link to a vault elsewhere is a legitimate vault.
TEST_F(VaultFileTest, FollowsASymbolicLinkToTheVault) {
  fs::create_directory(dir / "elsewhere");
  write_file(dir / "elsewhere" / "real.dat",
             encrypt_data(nlohmann::ordered_json{{"keys", {{"address", "0x1"}}}}, "pw"));
  fs::create_symlink(fs::path("elsewhere") / "real.dat", vault);
  EXPECT_EQ(read_whole_file("vault.dat").size(), fs::file_size(dir / "elsewhere" / "real.dat"));
  Wallet wallet;
  ASSERT_TRUE(wallet.unlock("pw"));
  EXPECT_EQ(wallet.get_address(), "0x1");
}

// A file of the cap's length is read whole; one byte more is refused before reading, and so is a
// sparse 4 GiB file, which once took seconds and gigabytes of memory before unlock answered.
TEST_F(VaultFileTest, RefusesAFileLargerThanTheCapBeforeReadingIt) {
  const auto sparse = [&](off_t size) {
    fs::remove(vault);
    const int fd = ::open(vault.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0) << std::strerror(errno);
    ::close(fd);
  };
  sparse(static_cast<off_t>(VAULT_FILE_MAX_BYTES));
  EXPECT_EQ(outcome_of_reading(vault), "read " + std::to_string(VAULT_FILE_MAX_BYTES) + " bytes");

  for (const off_t size : {static_cast<off_t>(VAULT_FILE_MAX_BYTES) + 1, off_t{4} << 30}) {
    SCOPED_TRACE(size);
    sparse(size);
    EXPECT_EQ(outcome_of_reading(vault), kTooLarge);
    EXPECT_FALSE(Wallet().unlock("pw"));
  }
}

// /proc/self/pagemap is a regular file whose size reads 0 and which holds one 8-byte entry for
// every page of the address space: far more than the cap. Its size says nothing about its
// content, so only the count of bytes read while reading stops it.
TEST_F(VaultFileTest, StopsReadingAFileWhoseContentOutgrowsItsSize) {
  struct stat st {};
  const int probe = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (probe < 0 || ::fstat(probe, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) {
    if (probe >= 0) ::close(probe);
    GTEST_SKIP() << "no readable /proc/self/pagemap of size 0 here";
  }
  ::close(probe);
  fs::create_symlink("/proc/self/pagemap", vault);
  EXPECT_EQ(outcome_of_reading(vault), kTooLarge);
  EXPECT_FALSE(Wallet().unlock("pw"));
}

// The bound while reading, on its own with a small cap (read_at_most is the reading step of
// read_whole_file). What was read in full is answered; what goes on past the cap is refused as
// soon as the cap is passed, whatever size was seen before the reading began.
TEST_F(VaultFileTest, ReadingStopsOnceMoreThanTheCapHasBeenRead) {
  constexpr std::size_t kCap = 1000;
  const auto outcome = [](int fd) {
    try {
      return "read " + std::to_string(read_at_most(fd, kCap, "vault.dat").size()) + " bytes";
    } catch (const VaultError& e) {
      return std::string(e.what());
    }
  };
  const std::string refusal = "vault.dat is larger than 1000 bytes";

  write_file(vault, std::string(kCap, 'A'));
  const int whole = ::open(vault.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(whole, 0);
  EXPECT_EQ(outcome(whole), "read 1000 bytes");
  ::close(whole);

  // A file that grows after its size was checked: 100 bytes when opened, far more when read.
  write_file(vault, std::string(100, 'A'));
  const int growing = ::open(vault.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(growing, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(growing, &st), 0);
  ASSERT_EQ(st.st_size, 100);
  {
    std::ofstream more(vault, std::ios::binary | std::ios::app);
    more << std::string(100000, 'B');
  }
  EXPECT_EQ(outcome(growing), refusal);
  ::close(growing);

  // Content that never ends: a pipe whose writer stays open. Reading to the end would wait for
  // good; the cap stops it first. (Non-blocking, so that a reader that goes on fails at once.)
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string in_pipe(2 * kCap, 'C');
  ASSERT_EQ(::write(pipe_ends[1], in_pipe.data(), in_pipe.size()), static_cast<ssize_t>(in_pipe.size()));
  EXPECT_EQ(outcome(pipe_ends[0]), refusal);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace amberlocker
