#pragma once
// The pending answer to one call from the page, for operations that answer later than the call.
#include <string_view>

#include "app/window_plugin_abi.h"

namespace amberlocker {

// Settles the page's Promise for one call, exactly once. Use it on the GUI thread only; it may
// outlive the window (settling then reaches no page). Dropping a reply that was not settled
// rejects the call, so that no Promise of the page stays pending for ever.
class BridgeReply {
 public:
  BridgeReply(const amber_window_plugin* api, amber_reply* handle) noexcept;
  BridgeReply(BridgeReply&& other) noexcept;
  BridgeReply& operator=(BridgeReply&& other) noexcept;
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;
  ~BridgeReply();

  // Resolves the call with the JSON text of an object. Text that is not a JSON object rejects the
  // call instead (a fault of the operation, reported to the page as such).
  void resolve(std::string_view json);
  // Rejects the call; the page's Promise rejects with an Error carrying this message.
  void reject(std::string_view message);

  bool pending() const noexcept { return handle_ != nullptr; }

 private:
  void settle_dropped() noexcept;

  const amber_window_plugin* api_;
  amber_reply* handle_;
};

}  // namespace amberlocker
