#pragma once
// Programs run with tests/support/disk_shim.c preloaded: what they asked of the file system in one
// folder, in order, and a disk there that stores other bytes than it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace amberlocker::testing {

inline const std::filesystem::path kDiskShim = AMBER_DISK_SHIM;

struct DiskShim {
  std::string flip;      // writes of files of this name ("*": all) reach them with a byte changed
  bool no_link = false;  // link and rename without replacing are not supported there
};

// Preloads the shim into the child, acting on `folder` (made absolute and resolved, as the system
// names it) and tracing to `trace`.
inline void add_disk_shim(ChildOptions& options, const std::filesystem::path& folder,
                          const std::filesystem::path& trace, const DiskShim& shim = {}) {
  options.env.emplace_back("LD_PRELOAD", kDiskShim.string());
  options.env.emplace_back("AMBER_SHIM_FOLDER", std::filesystem::canonical(folder).string());
  options.env.emplace_back("AMBER_SHIM_TRACE", trace.string());
  options.env.emplace_back("AMBER_SHIM_FLIP", shim.flip);
  options.env.emplace_back("AMBER_SHIM_NO_LINK", shim.no_link ? "1" : "0");
  // A program built with AddressSanitizer wants its runtime first of all libraries; the shim is.
  std::string asan = "verify_asan_link_order=0";
  if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
  options.env.emplace_back("ASAN_OPTIONS", asan);
}

struct DiskCall {
  std::string call;  // write, fsync, fdatasync, rename, link, unlink
  std::string path;
  std::string to;  // rename and link only
};

inline std::vector<DiskCall> read_disk_trace(const std::filesystem::path& trace) {
  std::vector<DiskCall> calls;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    DiskCall call;
    fields >> call.call >> call.path >> call.to;
    calls.push_back(call);
  }
  return calls;
}

inline std::string trace_text(const std::vector<DiskCall>& calls) {
  std::string text;
  for (const DiskCall& c : calls) text += "\n  " + c.call + " " + c.path + (c.to.empty() ? "" : " " + c.to);
  return text;
}

// Whether `target` was put in place durably: written to another file of its folder, that file
// synced after its last write, then renamed or linked to `target`, then the folder synced; and
// `target` itself never written.
inline ::testing::AssertionResult put_in_place_durably(const std::vector<DiskCall>& calls,
                                                       const std::filesystem::path& target) {
  const std::string to = target.string();
  const std::string folder = target.parent_path().string();
  const auto fail = [&](const std::string& what) {
    return ::testing::AssertionFailure() << what << "; the calls:" << trace_text(calls);
  };
  std::size_t placed = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if ((calls[i].call == "rename" || calls[i].call == "link") && calls[i].to == to) placed = i;
    if (calls[i].call == "write" && calls[i].path == to) return fail(to + " itself was written");
  }
  if (placed == calls.size()) return fail("nothing was renamed or linked to " + to);
  const std::string& source = calls[placed].path;
  std::size_t last_write = calls.size();
  std::size_t synced = calls.size();
  for (std::size_t i = 0; i < placed; ++i) {
    if (calls[i].path != source) continue;
    if (calls[i].call == "write") {
      last_write = i;
      synced = calls.size();
    }
    if ((calls[i].call == "fsync" || calls[i].call == "fdatasync") && last_write != calls.size()) synced = i;
  }
  if (last_write == calls.size()) return fail(source + " was not written before it took the place");
  if (synced == calls.size()) return fail(source + " was not synced after its last write, before it took the place");
  for (std::size_t i = placed + 1; i < calls.size(); ++i) {
    if (calls[i].call == "fsync" && calls[i].path == folder) return ::testing::AssertionSuccess();
  }
  return fail("the folder was not synced after " + source + " took the place");
}

}  // namespace amberlocker::testing
