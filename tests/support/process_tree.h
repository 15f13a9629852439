#pragma once
// The processes below a process (its children, their children, ...), read from /proc: how a test
// finds the web view component's processes of a window that it or its child opened.
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace amberlocker::testing {

// `ancestor` and the processes below it, each with its name (as /proc/<pid>/status has it, at most
// 15 characters).
inline std::map<pid_t, std::string> process_tree(pid_t ancestor) {
  std::map<pid_t, pid_t> parent_of;
  std::map<pid_t, std::string> name_of;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid_text = entry.path().filename().string();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line, comm;
    pid_t ppid = 0;
    while (std::getline(status, line)) {
      if (line.rfind("Name:\t", 0) == 0) comm = line.substr(6);
      if (line.rfind("PPid:\t", 0) == 0) ppid = std::stoi(line.substr(6));
    }
    const pid_t pid = std::stoi(pid_text);
    parent_of[pid] = ppid;
    name_of[pid] = comm;
  }
  std::map<pid_t, std::string> tree{{ancestor, name_of[ancestor]}};
  for (const auto& [pid, comm] : name_of) {
    for (pid_t up = parent_of[pid]; up > 1; up = parent_of[up]) {
      if (up == ancestor) {
        tree[pid] = comm;
        break;
      }
    }
  }
  return tree;
}

// The descendants of `ancestor` whose name starts with `name`.
inline std::vector<pid_t> descendants_named(pid_t ancestor, std::string_view name) {
  std::vector<pid_t> found;
  for (const auto& [pid, comm] : process_tree(ancestor)) {
    if (pid != ancestor && comm.rfind(name, 0) == 0) found.push_back(pid);
  }
  return found;
}

// The web view component's page processes below `ancestor`.
inline std::vector<pid_t> web_processes_below(pid_t ancestor) { return descendants_named(ancestor, "WebKitWebProces"); }

}  // namespace amberlocker::testing
