#pragma once
// The static file servers that the server benchmarks compare, each serving the same folder on
// 127.0.0.1 from a process of its own that the benchmark starts and stops:
//  - ours: the fallback file server (bench/serve_folder);
//  - python: `python3 -m http.server --bind 127.0.0.1 <port>`, run in the folder;
//  - nginx: one worker, not a daemon, with a configuration of our own in a scratch folder (its own
//    pid and log files, no access log, sendfile left at its default, the same extra header as ours);
//  - limit: the least that a server answering one request at a time can do (bench/memory_server):
//    every file's answer made beforehand in memory and sent in one call.
#include <filesystem>
#include <memory>
#include <string>

#include "bench/spawned_process.h"
#include "tests/support/temp_dir.h"

namespace amberlocker::bench {

// A temporary folder holding the folder that the servers serve and a scratch folder for their own
// files; both are gone with the object.
struct ServerFolders {
  ServerFolders();
  testing::TempDir dir;
  std::filesystem::path served;
  std::filesystem::path scratch;
};

enum class ServerKind { ours, python, nginx, limit };

const char* server_name(ServerKind kind);

class StaticServer {
 public:
  // Starts the server and waits until it accepts connections; throws std::runtime_error when it
  // does not. `scratch` is a folder for the server's own files (configuration, logs), not served.
  StaticServer(ServerKind kind, const std::filesystem::path& folder, const std::filesystem::path& scratch,
               const std::filesystem::path& bench_bin);
  StaticServer(const StaticServer&) = delete;
  StaticServer& operator=(const StaticServer&) = delete;
  ~StaticServer();  // stops it

  ServerKind kind() const { return kind_; }
  int port() const { return port_; }
  pid_t pid() const { return process_->pid(); }
  std::string url(const std::string& target) const;

 private:
  ServerKind kind_;
  int port_ = 0;
  std::unique_ptr<SpawnedProcess> process_;
};

}  // namespace amberlocker::bench
