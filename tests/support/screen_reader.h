#pragma once
// Orca, the desktop's screen reader, listening on the test process's accessibility bus (see
// accessibility_bus.h) as it listens on a desktop, and saying everything into a log instead of a
// voice (tests/support/orca_speech.py): what a blind user would hear of the windows that the test
// opens, in order, each utterance with the time at which Orca said it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/accessibility_bus.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace amberlocker::testing {

struct Utterance {
  double at = 0;  // seconds since midnight, by Orca's clock
  std::string text;
};

class ScreenReader {
 public:
  ScreenReader();  // throws std::runtime_error when Orca does not start
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;
  // Ends Orca. With AMBER_KEEP_ORCA_LOG set to a file's path, Orca's whole log (what it heard of and
  // did, not only what it said) is copied there first, for a look at a failure.
  ~ScreenReader();

  // Everything said since the start, in order.
  std::vector<Utterance> said();
  // How many utterances there are now: what is said from now on starts at this index.
  std::size_t mark() { return said().size(); }
  // Waits, calling idle(), until an utterance from index `from` on contains `text`; answers its
  // index, or said().size() when Orca did not say it within `limit` (which only keeps a broken
  // window from hanging the test).
  std::size_t wait_for(const std::string& text, std::size_t from, const std::function<void()>& idle,
                       std::chrono::seconds limit = std::chrono::seconds(120));
  // Waits, calling idle(), until Orca has written nothing for a moment: it has dealt with what
  // happened so far. A key pressed while Orca still works through the events of the last one can
  // get lost on its way to the window.
  void wait_until_quiet(const std::function<void()>& idle);

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> orca_;
};

// The display, the accessibility bus and Orca before the first test of the binary; Orca ends
// after the last. Register it instead of AccessibleDisplayEnvironment.
class ScreenReaderEnvironment : public AccessibleDisplayEnvironment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// Orca of the ScreenReaderEnvironment.
ScreenReader& screen_reader();

// Now, by the clock of Orca's log: seconds since midnight, local time.
double clock_seconds();

// The utterances from `from` on, one a line, for a failure's message.
std::string transcript(const std::vector<Utterance>& said, std::size_t from = 0);

}  // namespace amberlocker::testing
