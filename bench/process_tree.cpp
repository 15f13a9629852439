/*
 * Reads /proc to find a process's descendants and their memory. The tree is built from one pass
 * over the parent links and the memory is then read process by process, so a process may end
 * between the two steps; memory_of returns nullopt for it and tree_memory drops it. Nothing is
 * kept between calls.
 */
#include "bench/process_tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace amberlocker::bench {
// From /proc/<pid>/stat. The command name in that file is in parentheses and may contain anything,
// so the fields are read after the last ')'.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With "42 (a) b) S 7" the text after the last ')' is " S 7", giving parent 7. An unreadable
  // file gives empty text and so 0.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  long parent = 0;
  fields >> state >> parent;
  return static_cast<pid_t>(parent);
}

std::string name_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() || *end != '\0') continue;
    children.emplace(parent_of(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));
  }
  std::vector<pid_t> tree{root};
  // The vector grows while it is walked, which visits the tree level by level: if 10 started 11
  // and 12, and 11 started 13, then 13 comes after 12. An index stays valid when push_back
  // reallocates.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

std::optional<ProcessMemory> memory_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  if (!status) return std::nullopt;
  ProcessMemory memory;
  memory.pid = pid;
  bool seen = false;
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "Name:") fields >> memory.name;
    if (key == "VmHWM:") {
      fields >> memory.hwm_kib;
      seen = true;
    }
    if (key == "VmRSS:") fields >> memory.rss_kib;
  }
  if (!seen) return std::nullopt;  // a process that has ended (a zombie has no memory lines)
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

}  // namespace amberlocker::bench
