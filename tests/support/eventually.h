#pragma once
// Waiting for something that another process does (a window that shows, a file that appears), for
// tests that run no GUI loop of their own while they wait.
#include <chrono>
#include <functional>
#include <thread>

namespace amberlocker::testing {

// Waits, polling every `pause`, until `done` holds or the limit passes; the limit only keeps a
// broken program from hanging the test.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60),
                       std::chrono::milliseconds pause = std::chrono::milliseconds(100)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace amberlocker::testing
