#include "app/web_extension/file_confinement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace amberlocker::web_extension {
namespace {

// The kernel's Landlock interface, as far as it is used here (the system's own header may be older
// than the kernel it runs on). Each right is known from the ABI version named beside it.
namespace landlock {

struct RulesetAttributes {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;  // ABI 4
  std::uint64_t scoped;              // ABI 6
};

struct PathBeneath {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
} __attribute__((packed));

constexpr std::uint32_t CREATE_RULESET_VERSION = 1U << 0;
constexpr int RULE_PATH_BENEATH = 1;
constexpr std::uint32_t RESTRICT_SELF_TSYNC = 1U << 3;  // ABI 8: every thread of the process

constexpr std::uint64_t EXECUTE = 1ULL << 0;
constexpr std::uint64_t WRITE_FILE = 1ULL << 1;
constexpr std::uint64_t READ_FILE = 1ULL << 2;
constexpr std::uint64_t READ_DIR = 1ULL << 3;
constexpr std::uint64_t REMOVE_DIR = 1ULL << 4;
constexpr std::uint64_t REMOVE_FILE = 1ULL << 5;
constexpr std::uint64_t MAKE_CHAR = 1ULL << 6;
constexpr std::uint64_t MAKE_DIR = 1ULL << 7;
constexpr std::uint64_t MAKE_REG = 1ULL << 8;
constexpr std::uint64_t MAKE_SOCK = 1ULL << 9;
constexpr std::uint64_t MAKE_FIFO = 1ULL << 10;
constexpr std::uint64_t MAKE_BLOCK = 1ULL << 11;
constexpr std::uint64_t MAKE_SYM = 1ULL << 12;
constexpr std::uint64_t REFER = 1ULL << 13;         // ABI 2
constexpr std::uint64_t TRUNCATE = 1ULL << 14;      // ABI 3
constexpr std::uint64_t IOCTL_DEV = 1ULL << 15;     // ABI 5
constexpr std::uint64_t RESOLVE_UNIX = 1ULL << 16;  // ABI 9: connecting to a socket by its path

constexpr std::uint64_t NET_BIND_TCP = 1ULL << 0;     // ABI 4
constexpr std::uint64_t NET_CONNECT_TCP = 1ULL << 1;  // ABI 4

constexpr std::uint64_t SCOPE_ABSTRACT_UNIX_SOCKET = 1ULL << 0;  // ABI 6
constexpr std::uint64_t SCOPE_SIGNAL = 1ULL << 1;                // ABI 6

// The rights that only a folder can carry in a rule.
constexpr std::uint64_t FOLDER_ONLY = READ_DIR | REMOVE_DIR | REMOVE_FILE | MAKE_CHAR | MAKE_DIR | MAKE_REG |
                                      MAKE_SOCK | MAKE_FIFO | MAKE_BLOCK | MAKE_SYM | REFER | RESOLVE_UNIX;

long abi_version() { return ::syscall(__NR_landlock_create_ruleset, nullptr, 0, CREATE_RULESET_VERSION); }

// The file system rights that the kernel of `abi` knows.
std::uint64_t file_rights(long abi) {
  std::uint64_t rights = EXECUTE | WRITE_FILE | READ_FILE | READ_DIR | REMOVE_DIR | REMOVE_FILE | MAKE_CHAR | MAKE_DIR |
                         MAKE_REG | MAKE_SOCK | MAKE_FIFO | MAKE_BLOCK | MAKE_SYM;
  if (abi >= 2) rights |= REFER;
  if (abi >= 3) rights |= TRUNCATE;
  if (abi >= 5) rights |= IOCTL_DEV;
  if (abi >= 9) rights |= RESOLVE_UNIX;
  return rights;
}

}  // namespace landlock

constexpr std::uint64_t READ = landlock::READ_FILE | landlock::READ_DIR;
constexpr std::uint64_t READ_AND_RUN = READ | landlock::EXECUTE;
// A folder whose files the process makes, writes and removes (a cache, shared memory).
constexpr std::uint64_t WRITE_TREE = READ | landlock::WRITE_FILE | landlock::TRUNCATE | landlock::MAKE_REG |
                                     landlock::MAKE_DIR | landlock::REMOVE_FILE | landlock::REMOVE_DIR;
constexpr std::uint64_t DEVICE = landlock::READ_FILE | landlock::WRITE_FILE | landlock::IOCTL_DEV | landlock::READ_DIR;

struct Grant {
  std::string path;
  std::uint64_t access;
};

std::string in(const char* folder, const char* name) {
  gchar* joined = g_build_filename(folder, name, nullptr);
  std::string path = joined;
  g_free(joined);
  return path;
}

// The folder of the accessibility bus's socket: the one that the bus's address names when the
// environment gives it, and the bus launcher's own place (at-spi/ in the user's runtime folder).
std::vector<std::string> accessibility_bus_folders() {
  std::vector<std::string> folders = {in(g_get_user_runtime_dir(), "at-spi")};
  const char* address = std::getenv("AT_SPI_BUS_ADDRESS");
  const char* path = address != nullptr ? std::strstr(address, "path=") : nullptr;
  if (path != nullptr) {
    std::string socket(path + 5);
    socket = socket.substr(0, socket.find(','));
    gchar* folder = g_path_get_dirname(socket.c_str());
    folders.emplace_back(folder);
    g_free(folder);
  }
  return folders;
}

// What the page's process may reach: the places that the web view component's own sandbox shows
// its web process, less those of sound, cameras and the session's bus, which the window's page does
// not use.
std::vector<Grant> grants() {
  std::vector<Grant> list;
  for (const char* system : {"/usr", "/lib", "/lib64", "/lib32", "/libx32", "/bin", "/sbin"}) {
    list.push_back({system, READ_AND_RUN});
  }
  if (const char* library_path = std::getenv("LD_LIBRARY_PATH")) {
    gchar** folders = g_strsplit(library_path, ":", -1);
    for (gchar** folder = folders; *folder != nullptr; ++folder) {
      if (g_path_is_absolute(*folder)) list.push_back({*folder, READ_AND_RUN});
    }
    g_strfreev(folders);
  }
  for (const char* system :
       {"/etc", "/proc", "/sys/block", "/sys/bus", "/sys/class", "/sys/dev", "/sys/devices", "/var/cache/fontconfig"}) {
    list.push_back({system, READ});
  }
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom", "/dev/dri"}) {
    list.push_back({device, DEVICE});
  }
  list.push_back({"/dev/shm", WRITE_TREE});

  const char* home = g_get_home_dir();
  const char* config = g_get_user_config_dir();
  const char* data = g_get_user_data_dir();
  for (const std::string& fonts_and_themes :
       {in(config, "fontconfig"), in(home, ".fontconfig"), in(home, ".fonts.conf"), in(home, ".fonts.conf.d"),
        in(data, "fonts"), in(home, ".fonts"), in(config, "gtk-3.0"), in(data, "themes"), in(home, ".themes"),
        in(home, ".icons")}) {
    list.push_back({fonts_and_themes, READ});
  }
  list.push_back({in(g_get_user_cache_dir(), "fontconfig"), WRITE_TREE});
  for (const std::string& folder : accessibility_bus_folders()) list.push_back({folder, landlock::RESOLVE_UNIX});
  return list;
}

// Adds a rule for `grant` when its path exists; a path that is not there needs none.
void allow(int ruleset, const Grant& grant, std::uint64_t known) {
  const int fd = ::open(grant.path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  landlock::PathBeneath rule{grant.access & known, fd};
  if (::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) rule.allowed_access &= ~landlock::FOLDER_ONLY;
  if (rule.allowed_access != 0) {
    ::syscall(__NR_landlock_add_rule, ruleset, landlock::RULE_PATH_BENEATH, &rule, 0);
  }
  ::close(fd);
}

}  // namespace

std::vector<std::string> confine_files() {
  const long abi = landlock::abi_version();
  if (abi < 1) return {std::string("files and sockets (no Landlock: ") + std::strerror(errno) + ")"};
  std::vector<std::string> left_out;
  landlock::RulesetAttributes attributes{landlock::file_rights(abi), 0, 0};
  if (abi >= 4) attributes.handled_access_net = landlock::NET_BIND_TCP | landlock::NET_CONNECT_TCP;
  std::uint32_t flags = 0;
  if (abi >= 6) attributes.scoped = landlock::SCOPE_ABSTRACT_UNIX_SOCKET;
  if (abi >= 8) {
    flags = landlock::RESTRICT_SELF_TSYNC;
    // Signals stay within the process: before ABI 8 its threads would not share one domain, and
    // the threads of one process signal each other.
    attributes.scoped |= landlock::SCOPE_SIGNAL;
  } else {
    left_out.push_back("the threads that ran before the guard (Landlock ABI " + std::to_string(abi) +
                       "; ABI 8 confines them)");
  }
  if (abi < 6) left_out.emplace_back("abstract sockets (ABI 6)");
  if (abi < 9) left_out.emplace_back("sockets with a path, the session's bus among them (ABI 9)");

  const auto size = abi >= 6 ? sizeof attributes : abi >= 4 ? 2 * sizeof(std::uint64_t) : sizeof(std::uint64_t);
  const long ruleset = ::syscall(__NR_landlock_create_ruleset, &attributes, size, 0);
  if (ruleset < 0) return {std::string("files and sockets (Landlock refused the rules: ") + std::strerror(errno) + ")"};
  for (const Grant& grant : grants()) allow(static_cast<int>(ruleset), grant, attributes.handled_access_fs);
  if (::syscall(__NR_landlock_restrict_self, ruleset, flags) != 0) {
    left_out = {std::string("files and sockets (Landlock did not apply: ") + std::strerror(errno) + ")"};
  }
  ::close(static_cast<int>(ruleset));
  return left_out;
}

}  // namespace amberlocker::web_extension
