// The window against the least that GTK + WebKitGTK need to show the same page, side by side in one
// run under a private Xvfb display: start-up (process start to the page's load), the memory of the
// whole process tree (its proportional set size, summed) once the page has loaded and the window
// has drawn it for a while, and the bridge's round trip from the page. The bare program runs twice
// over: with the web view's own defaults, and with the program's own view settings (the
// like-for-like baseline of the memory). Each run is a fresh process; the three take turns; the
// figures are medians.
//
// Usage: window_bench [runs]   (default 11, after one warm-up run of each)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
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
  double memory_mib = 0;  // the tree's summed PSS; negative when one process's could not be read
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

  // Processes that end while they are read count as ended: they hold nothing any more.
  const std::vector<ProcessMemory> tree = tree_memory(child.pid());
  const std::optional<unsigned long long> pss = total_pss_kib(tree);
  sample.memory_mib = pss ? static_cast<double>(*pss) / 1024.0 : -1;
  for (const auto& process : tree) {
    char item[96];
    (void)std::snprintf(item, sizeof item, "%s%s %.1f", sample.processes.empty() ? "" : ", ", process.name.c_str(),
                        process.pss_known ? static_cast<double>(process.pss_kib) / 1024.0 : -1.0);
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
      "%-5s start-up %7.1f ms  PSS %6.1f MiB  bridge p50 %.3f p99 %.3f mean %.3f (page's clock %.3f) ms"
      "  [PSS in MiB: %s]\n",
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
  // The bare window has the size of ours and its sandbox setting; "bare" keeps the web view's
  // defaults, "like" takes the program's own view settings.
  const amberlocker::WindowSettings size;
  const auto bare_argv = [&](const char* settings) {
    return std::vector<std::string>{(bin / "bare_window").string(),  page.string(),
                                    std::to_string(first.sandboxed), std::to_string(size.width),
                                    std::to_string(size.height),     settings};
  };
  Program bare{"bare", bare_argv("defaults"), dir / "bare.err"};
  Program like{"like", bare_argv("program"), dir / "like.err"};
  print_sample(bare, run_once(bare));
  print_sample(like, run_once(like));
  (void)std::printf(
      "(warm-up runs above; web process sandbox %s; bare: the web view's defaults, like: the "
      "program's own view settings)\n",
      first.sandboxed ? "on" : "off");

  std::map<std::string, std::vector<Sample>> samples;
  for (int i = 0; i < runs; ++i) {
    // Turns rotate, so that none always runs right after the same other.
    std::vector<const Program*> order = {&ours, &bare, &like};
    std::rotate(order.begin(), order.begin() + i % 3, order.end());
    if (i % 2 == 1) std::reverse(order.begin(), order.end());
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
  // The memory is known only when every process of every run could be read.
  auto memory_known = [&](const char* name) {
    return std::all_of(samples[name].begin(), samples[name].end(), [](const Sample& s) { return s.memory_mib >= 0; });
  };
  const double start_ours = med("ours", &Sample::startup_ms), start_bare = med("bare", &Sample::startup_ms);
  const double p50_ours = med("ours", &Sample::p50_ms), p50_bare = med("bare", &Sample::p50_ms);
  const double p99_ours = med("ours", &Sample::p99_ms), p99_bare = med("bare", &Sample::p99_ms);

  (void)std::printf("\n");
  using amberlocker::bench::print_figure;
  using amberlocker::bench::print_row;
  print_row("start-up, process start to the page's load", "ours", start_ours, "ms", "bare GTK+WebKit", start_bare,
            "<= 1.15", start_ours / start_bare <= 1.15);
  if (memory_known("ours") && memory_known("bare") && memory_known("like")) {
    const double mem_ours = med("ours", &Sample::memory_mib);
    const double mem_bare = med("bare", &Sample::memory_mib);
    const double mem_like = med("like", &Sample::memory_mib);
    // What the program adds to a bare window with the same settings (its plugin, extension, bridge
    // and dialogs) may cost nothing; against the web view's defaults the settings count too.
    print_figure("memory, PSS of the process tree, page loaded and drawn, vs the web view's defaults", "ours", mem_ours,
                 "MiB", "bare GTK+WebKit, defaults", mem_bare);
    print_row("memory, PSS of the process tree, page loaded and drawn, like for like", "ours", mem_ours, "MiB",
              "bare GTK+WebKit, the program's view settings", mem_like, "<= 1.0", mem_ours / mem_like <= 1.0);
  } else {
    (void)std::printf("(no memory rows: the memory map of a process could not be read; run as root)\n");
  }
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
