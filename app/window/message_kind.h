#pragma once
// Which of the page's messages report a failure: the dialog shows those as errors (a screen reader
// announces "Error" instead of "Information"). The page's texts that report failures are listed
// in message_kind.cpp, the one place to add a new one.
#include <string_view>

namespace amberlocker::gtk {

// Whether `text`, a message of the page, reports a failure.
bool reports_failure(std::string_view text);

}  // namespace amberlocker::gtk
