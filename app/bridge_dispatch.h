#pragma once
// Connects one open window to a table of operations: builds the window's configuration for the
// host library and routes each call from the page to its operation (checked and decoded by
// decode_bridge_call), settling the call with the operation's answer or failure.
#include <string>
#include <vector>

#include "app/bridge_call.h"
#include "app/window_host.h"
#include "app/window_plugin_abi.h"

namespace amberlocker {

class BridgeDispatch {
 public:
  // Keeps references to all three; they must outlive the window opened with config().
  BridgeDispatch(const amber_window_plugin& api, const WindowSettings& settings,
                 const std::vector<Operation>& operations);
  BridgeDispatch(const BridgeDispatch&) = delete;
  BridgeDispatch& operator=(const BridgeDispatch&) = delete;

  // The configuration to open the window with; valid while this object lives.
  const amber_window_config& config() const noexcept { return config_; }

 private:
  static void on_call(void* host, amber_text operation, amber_text arguments, amber_reply* reply);
  static void on_notice(void* host, amber_text text);
  void dispatch(std::string_view operation, std::string_view arguments, BridgeReply reply);

  const amber_window_plugin& api_;
  const WindowSettings& settings_;
  const std::vector<Operation>& operations_;
  std::vector<CallSignature> signatures_;
  std::vector<amber_text> names_;
  amber_window_config config_{};
};

// Collects text written to an amber_sink.
struct TextSink {
  std::string text;
  amber_sink sink() noexcept;
};

}  // namespace amberlocker
