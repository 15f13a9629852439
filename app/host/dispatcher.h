#pragma once
// Connects one open window to a table of operations: builds the window's configuration for the
// host library and routes each call from the page to its operation (checked and decoded by
// decode_call) or rejecting the call when it names no operation or passes the wrong arguments.
#include <string>
#include <vector>

#include "app/host/call_decoder.h"
#include "app/host/operation.h"
#include "app/host/window_settings.h"
#include "app/plugin/abi.h"

namespace amberlocker {

class Dispatcher {
 public:
  // Keeps references to all three; they must outlive the window opened with config().
  Dispatcher(const amber_window_plugin& api, const WindowSettings& settings, const std::vector<Operation>& operations);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The configuration to open the window with; valid while this object lives.
  const amber_window_config& config() const noexcept { return config_; }

 private:
  static void on_call(void* host, amber_text operation, amber_text arguments, amber_reply* reply);
  static void on_notice(void* host, amber_text text);
  void dispatch(std::string_view operation, std::string_view arguments, PendingReply reply) const;

  const amber_window_plugin& api_;
  const WindowSettings& settings_;
  const std::vector<Operation>& operations_;
  std::vector<CallSignature> signatures_;
  std::vector<amber_text> names_;
  amber_window_config config_{};
};

}  // namespace amberlocker
