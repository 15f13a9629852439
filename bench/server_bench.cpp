// The fallback file server against its peers, side by side in one run on loopback: requests per
// second and p99 latency under wrk ("Connection: close", fixed duration), with 1 and 8
// connections, for a 4 KiB and a 1 MiB file, against python3 -m http.server and a one-worker
// nginx serving the same folder, and against the limit of this setup: a server that, one request
// at a time like ours, sends answers held in memory (what wrk and the loopback path cost alone). The servers take turns
// within each repetition; the figures are medians over the repetitions.
//
// Usage: server_bench [repetitions (default 5)] [seconds per wrk run (default 2)]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bench/http_client.h"
#include "bench/median.h"
#include "bench/spawned_process.h"
#include "bench/static_servers.h"
#include "bench/table_row.h"
#include "bench/wrk_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace amberlocker::bench;

struct ServedFile {
  const char* label;
  std::string target;
  std::size_t size;
};

std::string pseudo_random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Every server answers every file whole before anything is timed.
void check_answers(const StaticServer& server, const std::vector<ServedFile>& files) {
  for (const ServedFile& file : files) {
    const HttpAnswer answer = http_get(server.port(), file.target, 10s);
    if (answer.status != 200 || answer.body_bytes != file.size || !answer.complete) {
      throw std::runtime_error(std::string(server_name(server.kind())) + " answered " + file.target + " with status " +
                               std::to_string(answer.status) + " and " + std::to_string(answer.body_bytes) + " bytes");
    }
  }
}

using Key = std::tuple<ServerKind, std::string, int>;  // server, file, connections

int run(int repetitions, int seconds) {
  adopt_orphans();
  const ServerFolders folders;
  const fs::path& folder = folders.served;
  const std::vector<ServedFile> files = {{"4 KiB", "/4k.bin", 4096}, {"1 MiB", "/1m.bin", 1 << 20}};
  for (const ServedFile& file : files) {
    amberlocker::testing::write_file(folder / file.target.substr(1), pseudo_random_bytes(file.size, 7));
  }

  std::vector<std::unique_ptr<StaticServer>> servers;
  for (const ServerKind kind : {ServerKind::ours, ServerKind::python, ServerKind::nginx, ServerKind::limit}) {
    servers.push_back(std::make_unique<StaticServer>(kind, folder, folders.scratch, bench_programs()));
    check_answers(*servers.back(), files);
  }
  const std::vector<int> connection_counts = {1, 8};

  std::map<Key, std::vector<WrkFigures>> results;
  for (int rep = 0; rep < repetitions; ++rep) {
    for (const ServedFile& file : files) {
      for (const int connections : connection_counts) {
        // Each repetition starts with the next server, so that none always follows the same one.
        for (std::size_t i = 0; i < servers.size(); ++i) {
          const StaticServer& server = *servers[(i + static_cast<std::size_t>(rep)) % servers.size()];
          const WrkFigures figures = run_wrk(server.url(file.target), connections, seconds);
          (void)std::printf(
              "%-6s %-5s %d conn: %9.0f req/s  p50 %7.3f ms  p99 %7.3f ms  (%llu requests, %llu errors)\n",
              server_name(server.kind()), file.label, connections, figures.requests_per_second, figures.p50_ms,
              figures.p99_ms, figures.requests, figures.errors);
          (void)std::fflush(stdout);
          results[{server.kind(), file.target, connections}].push_back(figures);
        }
      }
    }
  }
  servers.clear();
  reap_children({}, 10s);

  auto med = [&](ServerKind kind, const ServedFile& file, int connections, double WrkFigures::*figure) {
    std::vector<double> values;
    for (const WrkFigures& f : results[{kind, file.target, connections}]) values.push_back(f.*figure);
    return median(values);
  };
  (void)std::printf("\n");
  for (const ServedFile& file : files) {
    for (const int connections : connection_counts) {
      const std::string what = std::string(file.label) + ", " + std::to_string(connections) +
                               (connections == 1 ? " connection" : " connections");
      const double ours = med(ServerKind::ours, file, connections, &WrkFigures::requests_per_second);
      const double python = med(ServerKind::python, file, connections, &WrkFigures::requests_per_second);
      const double nginx = med(ServerKind::nginx, file, connections, &WrkFigures::requests_per_second);
      const double limit = med(ServerKind::limit, file, connections, &WrkFigures::requests_per_second);
      print_row(("fallback server rate vs python, " + what).c_str(), "ours", ours, "req/s", "python", python, ">= 3",
                ours / python >= 3);
      if (connections == 1) {
        print_row(("fallback server rate vs nginx, " + what).c_str(), "ours", ours, "req/s", "nginx", nginx, ">= 0.7",
                  ours / nginx >= 0.7);
      } else {
        print_figure(("fallback server rate vs nginx, " + what).c_str(), "ours", ours, "req/s", "nginx", nginx);
      }
      print_figure(("fallback server rate vs limit (answers from memory), " + what).c_str(), "ours", ours, "req/s",
                   "limit", limit);
      const double ours_p99 = med(ServerKind::ours, file, connections, &WrkFigures::p99_ms);
      const double python_p99 = med(ServerKind::python, file, connections, &WrkFigures::p99_ms);
      const double nginx_p99 = med(ServerKind::nginx, file, connections, &WrkFigures::p99_ms);
      print_figure(("fallback server p99 latency vs python, " + what).c_str(), "ours", ours_p99, "ms", "python",
                   python_p99);
      print_figure(("fallback server p99 latency vs nginx, " + what).c_str(), "ours", ours_p99, "ms", "nginx",
                   nginx_p99);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  try {
    return run(repetitions, seconds);
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "server_bench: %s\n", e.what());
    return 1;
  }
}
