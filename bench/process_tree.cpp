#include "bench/process_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace amberlocker::bench {
namespace {

// The whole text of a file of /proc/<pid>; nullopt when it cannot be read, which for a process
// that ends meanwhile can happen at any read (the system then answers ESRCH, or a short file).
std::optional<std::string> read_proc_file(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The number after `key` at the start of a line of `text` ("VmHWM:\t 1234 kB"); nullopt without one.
std::optional<unsigned long long> field(const std::string& text, std::string_view key) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, key.size(), key) == 0) {
      const char* start = text.c_str() + at + key.size();
      char* stop = nullptr;
      const unsigned long long value = std::strtoull(start, &stop, 10);
      if (stop != start) return value;
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// From /proc/<pid>/stat. The command name in that file is in parentheses and may contain anything,
// so the fields are read after the last ')'.
pid_t parent_of(pid_t pid) {
  const std::optional<std::string> text = read_proc_file(pid, "stat");
  if (!text) return 0;
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text->substr(close + 1));
  std::string state;
  long parent = 0;
  fields >> state >> parent;
  return static_cast<pid_t>(parent);
}

std::string name_of(pid_t pid) {
  const std::optional<std::string> text = read_proc_file(pid, "comm");
  if (!text) return {};
  return text->substr(0, text->find('\n'));
}

std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() || *end != '\0') continue;
    if (const pid_t parent = parent_of(static_cast<pid_t>(pid)); parent != 0) {
      children.emplace(parent, static_cast<pid_t>(pid));
    }
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

std::optional<ProcessMemory> memory_of(pid_t pid) {
  const std::optional<std::string> status = read_proc_file(pid, "status");
  if (!status) return std::nullopt;
  const auto hwm = field(*status, "VmHWM:");
  const auto rss = field(*status, "VmRSS:");
  if (!hwm || !rss) return std::nullopt;  // a process that has ended (a zombie has no memory lines)
  // The proportional set size: each page counted once, shared pages split among the processes that
  // map them. Gone meanwhile, the process counts as ended.
  const std::optional<std::string> rollup = read_proc_file(pid, "smaps_rollup");
  const auto pss = rollup ? field(*rollup, "Pss:") : std::nullopt;
  // Not readable while the process still runs: closed to the benchmark's user.
  if (!pss && !read_proc_file(pid, "status")) return std::nullopt;
  ProcessMemory memory;
  memory.pid = pid;
  memory.name = status->substr(0, status->find('\n'));
  if (memory.name.rfind("Name:", 0) == 0) memory.name = memory.name.substr(memory.name.find_first_not_of(" \t", 5));
  memory.hwm_kib = *hwm;
  memory.rss_kib = *rss;
  memory.pss_kib = pss.value_or(0);
  memory.pss_known = pss.has_value();
  return memory;
}

std::vector<ProcessMemory> tree_memory(pid_t root) {
  std::vector<ProcessMemory> out;
  for (const pid_t pid : process_tree(root)) {
    if (auto memory = memory_of(pid)) out.push_back(std::move(*memory));
  }
  return out;
}

// Pages shared by processes count in each, and the peaks may fall at different times, so the sum
// can exceed what the tree held at once.
unsigned long long total_hwm_kib(const std::vector<ProcessMemory>& processes) {
  unsigned long long total = 0;
  for (const auto& process : processes) total += process.hwm_kib;
  return total;
}

std::optional<unsigned long long> total_pss_kib(const std::vector<ProcessMemory>& processes) {
  unsigned long long total = 0;
  for (const auto& process : processes) {
    if (!process.pss_known) return std::nullopt;
    total += process.pss_kib;
  }
  return total;
}

}  // namespace amberlocker::bench
