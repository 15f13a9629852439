#include "app/window/message_kind.h"

namespace amberlocker::gtk {
namespace {

struct FailureText {
  std::string_view text;
  bool whole;  // the message is exactly `text`; otherwise it begins with it
};

// The page's messages that report a failure: a refused input, a refused or failed operation.
// Every other message (a copy, a created wallet, a send) is information.
constexpr FailureText FAILURE_TEXTS[] = {
    {"Enter password", true},
    {"Invalid password", true},
    {"vault.dat was changed after it was sealed and was not opened. Restore it from a backup.", true},
    {"Password must be 8+ chars", true},
    {"Passwords do not match", true},
    {"A wallet already exists here. Unlock it instead.", true},
    {"Could not create the wallet: ", false},
    {"Fill all fields", true},
    {"Amount must be a number above 0", true},
    {"Failed: ", false},
};

}  // namespace

bool reports_failure(std::string_view text) {
  for (const FailureText& failure : FAILURE_TEXTS) {
    if (failure.whole ? text == failure.text : text.starts_with(failure.text)) return true;
  }
  return false;
}

}  // namespace amberlocker::gtk
