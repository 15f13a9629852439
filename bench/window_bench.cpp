// The window against the least that GTK + WebKitGTK need to show the same page, side by side in one
// run under a private Xvfb display: start-up (process start to the page's load), the peak resident
// memory of the whole process tree once the page has loaded and the window has drawn it for a
// while, and the bridge's round trip from the page. Each run is a fresh process; ours and the bare
// program take turns; the figures are medians.
//
// Usage: window_bench [runs]   (default 11, after one warm-up run of each)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/host/window_settings.h"
#include "app/shell/version.h"
#include "bench/median.h"
#include "bench/process_tree.h"
#include "bench/spawned_process.h"
#include "bench/table_row.h"
#include "bench/window_protocol.h"
#include "page/html.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using amberlocker::bench::median;

struct Sample {
  double startup_ms = 0;
  double memory_mib = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  double mean_ms = 0;       // the mean of the round trips, from the intervals
  double page_mean_ms = 0;  // the same from the page's own clock
  int sandboxed = 0;
  std::string processes;  // the tree's members and their peak sizes
};

struct Program {
  const char* name;
  std::vector<std::string> argv;
  fs::path errors;
};

[[noreturn]] void fail(const Program& program, const std::string& what) {
  std::string detail = what;
  std::error_code ec;
  if (fs::exists(program.errors, ec)) {
    detail += "\n--- its standard error:\n" + amberlocker::testing::read_file(program.errors);
  }
  throw std::runtime_error(std::string(program.name) + ": " + detail);
}

// "bridge <page's time of the series in ms> <n> <n intervals in ns>"
void parse_bridge_line(const Program& program, const std::string& line, Sample& sample) {
  std::istringstream fields(line);
  std::string word;
  double page_ms = 0;
  std::size_t count = 0;
  fields >> word >> page_ms >> count;
  std::vector<double> intervals_ms;
  for (long long ns = 0; intervals_ms.size() < count && fields >> ns;)
    intervals_ms.push_back(static_cast<double>(ns) / 1e6);
  if (word != "bridge" || count == 0 || intervals_ms.size() != count) fail(program, "bad bridge line");
  std::sort(intervals_ms.begin(), intervals_ms.end());
  sample.p50_ms = amberlocker::bench::median(intervals_ms);
  sample.p99_ms = intervals_ms[(count * 99 + 99) / 100 - 1];
  double sum = 0;
  for (const double ms : intervals_ms) sum += ms;
  sample.mean_ms = sum / static_cast<double>(count);
  sample.page_mean_ms = page_ms / static_cast<double>(count + 1);
}

Sample run_once(const Program& program) {
  using namespace amberlocker::bench;
  SpawnOptions options;
  options.argv = program.argv;
  options.errors = program.errors;
  SpawnedProcess child(options);

  const auto loaded = child.read_line(90s);
  long long loaded_ns = 0;
  Sample sample;
  if (!loaded || std::sscanf(loaded->c_str(), "loaded %lld %d", &loaded_ns, &sample.sandboxed) != 2) {
    fail(program, "no load line (" + loaded.value_or("nothing") + ")");
  }
  sample.startup_ms = static_cast<double>(loaded_ns - child.started_ns()) / 1e6;

  // The window draws the page meanwhile, as it would for a user.
  std::this_thread::sleep_for(std::chrono::milliseconds(WINDOW_SETTLE_MS));

  const std::vector<ProcessMemory> tree = tree_memory(child.pid());
  sample.memory_mib = static_cast<double>(total_hwm_kib(tree)) / 1024.0;
  for (const auto& process : tree) {
    char item[96];
    (void)std::snprintf(item, sizeof item, "%s%s %.1f", sample.processes.empty() ? "" : ", ", process.name.c_str(),
                        static_cast<double>(process.hwm_kib) / 1024.0);
    sample.processes += item;
  }

  child.write_line("go");
  const auto bridge = child.read_line(120s);
  if (!bridge) fail(program, "no bridge line");
  parse_bridge_line(program, *bridge, sample);
  const auto status = child.wait(30s);
  if (status != 0) fail(program, "ended with status " + std::to_string(status.value_or(-1)));
  // The web view's helper processes end when their program has gone; none may outlive the run.
  if (const int killed = reap_children({"Xvfb"}, 10s); killed > 0) {
    (void)std::printf("  (%d helper processes of %s had to be killed)\n", killed, program.name);
  }
  return sample;
}

void print_sample(const Program& program, const Sample& s) {
  (void)std::printf(
      "%-5s start-up %7.1f ms  memory %6.1f MiB  bridge p50 %.3f p99 %.3f mean %.3f (page's clock %.3f) ms"
      "  [%s]\n",
      program.name, s.startup_ms, s.memory_mib, s.p50_ms, s.p99_ms, s.mean_ms, s.page_mean_ms, s.processes.c_str());
  (void)std::fflush(stdout);
}

int run(int runs) {
  amberlocker::bench::adopt_orphans();
  amberlocker::testing::XvfbDisplay display;
  amberlocker::testing::TempDir dir;
  const fs::path page = dir / "page.html";
  amberlocker::testing::write_file(page, amberlocker::make_html(amberlocker::VERSION));
  const fs::path bin = amberlocker::bench::bench_programs();

  Program ours{"ours", {(bin / "program_window").string()}, dir / "ours.err"};
  // The warm-up run of ours tells which sandbox setting the bare program is to use.
  const Sample first = run_once(ours);
  print_sample(ours, first);
  // The bare window has the size of ours.
  const amberlocker::WindowSettings size;
  Program bare{"bare",
               {(bin / "bare_window").string(), page.string(), std::to_string(first.sandboxed),
                std::to_string(size.width), std::to_string(size.height)},
               dir / "bare.err"};
  print_sample(bare, run_once(bare));
  (void)std::printf("(warm-up runs above; web process sandbox %s)\n", first.sandboxed ? "on" : "off");

  std::map<std::string, std::vector<Sample>> samples;
  for (int i = 0; i < runs; ++i) {
    // Turns alternate, so that neither always runs right after the other.
    const Program* order[2] = {&ours, &bare};
    if (i % 2 == 1) std::swap(order[0], order[1]);
    for (const Program* program : order) {
      const Sample s = run_once(*program);
      print_sample(*program, s);
      samples[program->name].push_back(s);
    }
  }

  auto med = [&](const char* name, double Sample::*figure) {
    std::vector<double> values;
    for (const Sample& s : samples[name]) values.push_back(s.*figure);
    return median(values);
  };
  const double start_ours = med("ours", &Sample::startup_ms), start_bare = med("bare", &Sample::startup_ms);
  const double mem_ours = med("ours", &Sample::memory_mib), mem_bare = med("bare", &Sample::memory_mib);
  const double p50_ours = med("ours", &Sample::p50_ms), p50_bare = med("bare", &Sample::p50_ms);
  const double p99_ours = med("ours", &Sample::p99_ms), p99_bare = med("bare", &Sample::p99_ms);

  (void)std::printf("\n");
  using amberlocker::bench::print_figure;
  using amberlocker::bench::print_row;
  print_row("start-up, process start to the page's load", "ours", start_ours, "ms", "bare GTK+WebKit", start_bare,
            "<= 1.15", start_ours / start_bare <= 1.15);
  // The bare program keeps the web view's defaults, accelerated compositing included; ours draws
  // without it (app/window/gtk_window.cpp).
  print_row("memory, peak RSS of the process tree, page loaded and drawn", "ours", mem_ours, "MiB", "bare GTK+WebKit",
            mem_bare, "<= 0.85", mem_ours / mem_bare <= 0.85);
  print_figure("bridge round trip p50, " WINDOW_PROTOCOL_TEXT(TIMED_CALL_COUNT) " calls", "get_mining_stats", p50_ours,
               "ms", "bare reply {}", p50_bare);
  print_row("bridge round trip p99, " WINDOW_PROTOCOL_TEXT(TIMED_CALL_COUNT) " calls", "get_mining_stats", p99_ours,
            "ms", "bare reply {}", p99_bare, "<= 1.5", p99_ours / p99_bare <= 1.5);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  try {
    return run(runs);
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "window_bench: %s\n", e.what());
    return 1;
  }
}
