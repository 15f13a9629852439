// How the fallback file server grows with what it serves, in one run on loopback: its memory
// while it sends a 2 GiB file (it must stay flat: the file is streamed, never held), and the time
// to answer the listing of a folder of 10, 1 000 and 100 000 entries (it must grow linearly with
// the entries). The server runs as the program runs it (bench/serve_folder) in a process of its
// own, which the benchmark starts and stops.
//
// Usage: growth_bench [repetitions of each listing (default 11)]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/http_client.h"
#include "bench/median.h"
#include "bench/process_tree.h"
#include "bench/spawned_process.h"
#include "bench/static_servers.h"
#include "bench/table_row.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace amberlocker::bench;

constexpr unsigned long long kBigFileBytes = 2ULL << 30;

struct Memory {
  double rss_mib = 0;
  double hwm_mib = 0;
};

Memory server_memory(pid_t pid) {
  const auto memory = amberlocker::bench::memory_of(pid);
  if (!memory) throw std::runtime_error("the server process has gone");
  return {static_cast<double>(memory->rss_kib) / 1024.0, static_cast<double>(memory->hwm_kib) / 1024.0};
}

// A file of `size` bytes that takes no room on disk (a hole), so that reading it costs no disk.
void make_sparse_file(const fs::path& path, unsigned long long size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot make " + path.string());
  }
  ::close(fd);
}

void make_folder_of(const fs::path& folder, int entries) {
  fs::create_directories(folder);
  for (int i = 0; i < entries; ++i) {
    char name[32];
    (void)std::snprintf(name, sizeof name, "entry-%06d.txt", i);
    const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot make an entry in " + folder.string());
    ::close(fd);
  }
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

int run(int repetitions) {
  adopt_orphans();
  const ServerFolders folders;
  const fs::path& folder = folders.served;
  make_sparse_file(folder / "big.bin", kBigFileBytes);
  amberlocker::testing::write_file(folder / "small.txt", std::string(4096, 'x'));
  const std::vector<int> sizes = {10, 1000, 100000};
  for (const int entries : sizes) make_folder_of(folder / ("d" + std::to_string(entries)), entries);

  StaticServer server(ServerKind::ours, folder, folders.scratch, bench_programs());

  // Memory: after a first small answer (the server's own structures made), then while the big file
  // is sent, sampled every few milliseconds, and its peak at the end.
  if (http_get(server.port(), "/small.txt", 10s).status != 200) throw std::runtime_error("no answer for small.txt");
  const Memory before = server_memory(server.pid());
  double largest_rss = before.rss_mib;
  auto last_sample = std::chrono::steady_clock::now();
  const HttpAnswer big = http_get(
      server.port(), "/big.bin", 120s, [](const char*, std::size_t) {},
      [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_sample < 5ms) return;
        last_sample = now;
        largest_rss = std::max(largest_rss, server_memory(server.pid()).rss_mib);
      });
  if (big.status != 200 || big.body_bytes != kBigFileBytes || !big.complete) {
    throw std::runtime_error("the 2 GiB file did not arrive whole (" + std::to_string(big.body_bytes) + " bytes)");
  }
  const Memory after = server_memory(server.pid());
  (void)std::printf(
      "2 GiB file: sent in %.2f s (%.0f MiB/s); server RSS %.1f MiB before, at most %.1f MiB while sending; "
      "peak %.1f MiB before, %.1f MiB after\n",
      big.seconds, static_cast<double>(kBigFileBytes) / (1 << 20) / big.seconds, before.rss_mib, largest_rss,
      before.hwm_mib, after.hwm_mib);

  // Listings: each folder on its own, requested back to back, its first answer untimed (the folder
  // read once, and the end of the previous folder's last answer, which the server frees after the
  // client has seen all of it). In a series of the same folder each answer counts the whole cycle.
  std::vector<std::vector<double>> times(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    for (int rep = -1; rep < repetitions; ++rep) {
      const HttpAnswer listing = http_get(server.port(), "/d" + std::to_string(sizes[i]) + "/", 60s);
      // Every entry is listed, and the link to the parent folder.
      if (listing.status != 200 || !listing.complete ||
          count_of(listing.body, "<li>") != static_cast<std::size_t>(sizes[i]) + 1) {
        throw std::runtime_error("the listing of " + std::to_string(sizes[i]) + " entries is wrong (status " +
                                 std::to_string(listing.status) + ")");
      }
      if (rep >= 0) times[i].push_back(listing.seconds * 1000);
    }
  }
  std::vector<double> ms;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ms.push_back(median(times[i]));
    (void)std::printf("listing of %6d entries: %9.3f ms (median of %d)\n", sizes[i], ms.back(), repetitions);
  }
  // Linear: each entry beyond the smallest folder costs the same at 100 000 entries as at 1 000.
  const double per_entry_1k = (ms[1] - ms[0]) / (sizes[1] - sizes[0]) * 1000;
  const double per_entry_100k = (ms[2] - ms[0]) / (sizes[2] - sizes[0]) * 1000;

  (void)std::printf("\n");
  print_row("growth: server memory while sending a 2 GiB file", "peak RSS", std::max(largest_rss, after.hwm_mib), "MiB",
            "peak RSS before", before.hwm_mib, "<= 1.1 (flat)",
            std::max(largest_rss, after.hwm_mib) <= before.hwm_mib * 1.1);
  print_figure("growth: listing time, 1 000 vs 10 entries", "1 000", ms[1], "ms", "10", ms[0]);
  print_figure("growth: listing time, 100 000 vs 1 000 entries", "100 000", ms[2], "ms", "1 000", ms[1]);
  print_row("growth: listing time per entry, 100 000 vs 1 000 entries", "100 000", per_entry_100k, "us", "1 000",
            per_entry_1k, "<= 1.5 (linear)", per_entry_100k <= 1.5 * per_entry_1k);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  try {
    return run(repetitions);
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "growth_bench: %s\n", e.what());
    return 1;
  }
}
