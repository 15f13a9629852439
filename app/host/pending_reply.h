#pragma once
// The pending answer to one call from the page.
#include <string_view>

#include "app/plugin/abi.h"

namespace amberlocker {

// Settles the page's Promise for one call, exactly once. Use it on the GUI thread only; it may
// outlive the window (settling then reaches no page). Dropping a reply that was not settled
// rejects the call, so that no Promise of the page stays pending for ever.
class PendingReply {
 public:
  PendingReply(const amber_window_plugin* api, amber_reply* handle) noexcept;
  PendingReply(PendingReply&& other) noexcept;
  PendingReply& operator=(PendingReply&& other) noexcept;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();

  // Resolves the call with the JSON text of an object. Text that is not a JSON object rejects the
  // call instead (a fault of the operation, reported to the page as such).
  void resolve(std::string_view json);
  // Rejects the call; the page's Promise rejects with an Error carrying this message.
  void reject(std::string_view message);

 private:
  void settle_dropped() noexcept;

  const amber_window_plugin* api_;
  amber_reply* handle_;
};

}  // namespace amberlocker
