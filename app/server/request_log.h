#pragma once
// The one line logged for each answered request.
#include <string>
#include <string_view>

namespace amberlocker {

// `<remote> "<method> <target> <version>" <status> <bytes>` without a line end, followed by a
// space and `note` when there is one (why a connection was refused). Every byte of the request's
// own fields outside printable ASCII, and '"' and '\\', is written as \xNN, so a request cannot
// forge or colour log lines; an empty field shows as "-".
std::string format_request_log_line(std::string_view remote, std::string_view method, std::string_view target,
                                    std::string_view version, int status, std::string_view bytes,
                                    std::string_view note = {});

}  // namespace amberlocker
