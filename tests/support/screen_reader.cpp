/*
 * Runs Orca as a child process that writes a log into a temporary directory, and learns what was
 * said by polling that file. said() parses the log into utterances, wait_for() searches them, and
 * wait_until_quiet() watches only the file's size. ScreenReaderEnvironment keeps one reader for
 * the test binary, which screen_reader() hands out between SetUp() and TearDown().
 */
#include "tests/support/screen_reader.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace amberlocker::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view SPEECH = " - SPEECH OUTPUT: '";
// How long Orca writes nothing once it has dealt with an event.
constexpr auto QUIET = 300ms;

// "HH:MM:SS.ffffff" as seconds since midnight.
double seconds_of(std::string_view clock) {
  // Text not shaped like a clock counts as midnight. "01:02:03.500000" gives 3600 + 120 + 3.5 =
  // 3723.5.
  if (clock.size() < 15 || clock[2] != ':' || clock[5] != ':') return 0;
  const auto field = [&](std::size_t at, std::size_t length) {
    return std::stod(std::string(clock.substr(at, length)));
  };
  return field(0, 2) * 3600 + field(3, 2) * 60 + field(6, 9);
}

// The text of one utterance line: between the opening quote and the quote that ends the text,
// which Orca follows with the voice it used ("{...}") or nothing.
bool parse(const std::string& line, Utterance* utterance) {
  const std::size_t speech = line.find(SPEECH);
  if (speech == std::string::npos) return false;
  const std::size_t begin = speech + SPEECH.size();
  // Searches from the right, so that quotes inside the text stay in it: 'don't' with a voice after
  // it gives don't. A match before `begin` is not a closing quote, so the next form is tried, and
  // a line without one is refused.
  std::size_t end = line.rfind("'{");
  if (end == std::string::npos || end < begin) end = line.rfind("' {");
  if (end == std::string::npos || end < begin) end = line.rfind('\'');
  if (end == std::string::npos || end < begin) return false;
  utterance->at = seconds_of(std::string_view(line).substr(0, speech));
  utterance->text = line.substr(begin, end - begin);
  return true;
}

}  // namespace

ScreenReader::ScreenReader() {
  const std::filesystem::path log = dir_ / "speech.log";
  std::filesystem::create_directories(dir_ / "settings");
  std::filesystem::create_directories(dir_ / "home");
  ChildOptions options;
  options.argv = {"/usr/bin/python3", AMBER_ORCA_SPEECH_SCRIPT, log.string(), (dir_ / "settings").string(),
                  (dir_ / "printed.txt").string()};
  options.env = {{"HOME", (dir_ / "home").string()},
                 {"XDG_CONFIG_HOME", (dir_ / "home").string()},
                 {"XDG_DATA_HOME", (dir_ / "home").string()},
                 // Orca's own settings stay in memory, and its own windows out of the tree.
                 {"GSETTINGS_BACKEND", "memory"},
                 {"GTK_MODULES", std::nullopt},
                 {"NO_AT_BRIDGE", "1"}};
  orca_ = std::make_unique<ChildProcess>(options);
  // Orca greets once it listens to the bus. The limit only keeps a broken machine from hanging the
  // test.
  const auto end = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    for (const Utterance& u : said()) {
      if (u.text == "Screen reader on.") return;
    }
    if (!orca_->running() || std::chrono::steady_clock::now() > end) {
      // The message takes at most the last 4000 characters. Output that cannot be read leaves it
      // empty and does not hide the real failure.
      std::string printed;
      try {
        printed = read_file(dir_ / "printed.txt");
      } catch (const std::exception&) {
      }
      throw std::runtime_error("Orca did not start: " +
                               printed.substr(printed.size() > 4000 ? printed.size() - 4000 : 0));
    }
    std::this_thread::sleep_for(50ms);
  }
}

ScreenReader::~ScreenReader() {
  // Copied before Orca is told to end, while the directory still exists. The error code keeps a
  // failed copy from throwing out of the destructor.
  if (const char* keep = std::getenv("AMBER_KEEP_ORCA_LOG")) {
    std::error_code ignored;
    std::filesystem::copy_file(dir_ / "speech.log", keep, std::filesystem::copy_options::overwrite_existing, ignored);
  }
  orca_->send_signal(SIGTERM);
  if (!orca_->wait(10s)) orca_->send_signal(SIGKILL);
  orca_->wait(10s);
}

// Reads the log from the start at every call, so an index stays valid as long as the log only
// grows. A log that cannot be opened gives an empty list.
std::vector<Utterance> ScreenReader::said() {
  std::vector<Utterance> all;
  std::ifstream in(dir_ / "speech.log");
  std::string line;
  while (std::getline(in, line)) {
    Utterance u;
    if (parse(line, &u)) all.push_back(std::move(u));
  }
  return all;
}

std::size_t ScreenReader::wait_for(const std::string& text, std::size_t from, const std::function<void()>& idle,
                                   std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::vector<Utterance> all = said();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].text.find(text) != std::string::npos) return i;
    }
    // Checked after the search, so the log is read at least once even with a limit of zero. idle()
    // replaces the sleep below and so sets the pace of the polling.
    if (std::chrono::steady_clock::now() > end) return all.size();
    if (idle) {
      idle();
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
}

void ScreenReader::wait_until_quiet(const std::function<void()>& idle) {
  const std::filesystem::path log = dir_ / "speech.log";
  const auto end = std::chrono::steady_clock::now() + 60s;
  std::error_code ignored;
  auto size = std::filesystem::file_size(log, ignored);
  auto still_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    if (idle) {
      idle();
    } else {
      std::this_thread::sleep_for(10ms);
    }
    const auto now = std::filesystem::file_size(log, ignored);
    // A change in size starts the quiet time over: after a last write at 1.0 s the wait ends just
    // past 1.3 s. After 60 s it returns without an error.
    if (now != size) {
      size = now;
      still_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - still_since > QUIET) {
      return;
    }
  }
}

// Owned by ScreenReaderEnvironment; null before SetUp(), after TearDown() and when Orca did not
// start.
static ScreenReader* kept_reader = nullptr;

void ScreenReaderEnvironment::SetUp() {
  AccessibleDisplayEnvironment::SetUp();
  // A fatal failure in the base SetUp() only returns from that function, so it has to be asked for
  // here.
  if (::testing::Test::HasFatalFailure()) return;
  try {
    kept_reader = new ScreenReader;
  } catch (const std::exception& error) {
    FAIL() << error.what();
  }
}

// Orca ends before whatever the display's environment ends after the last test.
void ScreenReaderEnvironment::TearDown() {
  delete kept_reader;
  kept_reader = nullptr;
  AccessibleDisplayEnvironment::TearDown();
}

ScreenReader& screen_reader() {
  if (kept_reader == nullptr) throw std::runtime_error("no screen reader runs (see ScreenReaderEnvironment)");
  return *kept_reader;
}

double clock_seconds() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The part below a second, which to_time_t drops, is added back: 13:00:01.25 gives 46801.25. The
  // value starts again from 0 at midnight, so differences hold only within one day.
  const auto fraction = std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(seconds)).count();
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

std::string transcript(const std::vector<Utterance>& said, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < said.size(); ++i) text += "  '" + said[i].text + "'\n";
  return text;
}

}  // namespace amberlocker::testing
