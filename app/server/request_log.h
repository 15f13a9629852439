#pragma once
// The one line logged for each answered request, and the lines for refused connections, summed up
// so that no other account can fill the log by connecting.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace amberlocker {

// `<remote> "<method> <target> <version>" <status> <bytes>` without a line end, followed by a
// space and `note` when there is one (why a connection was refused). Every byte of the request's
// own fields outside printable ASCII, and '"' and '\\', is written as \xNN, so a request cannot
// forge or colour log lines; an empty field shows as "-".
std::string format_request_log_line(std::string_view remote, std::string_view method, std::string_view target,
                                    std::string_view version, int status, std::string_view bytes,
                                    std::string_view note = {});

// The log of refused connections. Any account of the machine can connect as often as it likes, so
// refusals cannot each have a line: the first one after a quiet second gets its own line as it
// comes, and those that follow within a second of the last line are counted and summed up in one
// line per second at most, which says how many there were and whose they were:
//   127.0.0.1 "- - -" 403 0 refused: connection of uid 65534, the server runs as uid 1000
//   - "- - -" 403 0 refused 24810 more connections in 1.0 s: 24800 of uid 65534, 10 whose owner is
//     not known (the other end's socket is closed); the server runs as uid 1000
// (one line). The sum names at most kListed accounts or reasons; the rest are counted together.
class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  using Writer = std::function<void(std::string line)>;  // takes one line, without its line end

  static constexpr std::size_t kListed = 8;

  // `server` names the account that runs the server ("uid 1000").
  RefusalLog(Writer write, std::string server);

  // One refused connection from `peer`: `whose` is the account it belongs to ("uid 65534"), empty
  // when that is not known, for the reason `because`.
  void refused(std::string_view peer, std::string_view whose, std::string_view because, Clock::time_point now);
  // Writes the sum of the refusals counted so far once a second has passed since the last line.
  void tick(Clock::time_point now);
  // Writes the sum of the refusals counted so far at once (when serving ends).
  void flush(Clock::time_point now);

 private:
  void write_sum(Clock::time_point now);

  Writer write_;
  std::string server_;
  bool written_ = false;                                     // a line has been written...
  Clock::time_point last_line_{};                            // ...at this moment
  std::size_t counted_ = 0;                                  // refusals since then, not written yet
  std::vector<std::pair<std::string, std::size_t>> groups_;  // how many of each account or reason
  std::size_t others_ = 0;                                   // those beyond the listed ones
};

}  // namespace amberlocker
