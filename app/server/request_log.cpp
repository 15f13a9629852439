#include "app/server/request_log.h"

#include <cstdio>

#include "vault/hex.h"

namespace amberlocker {
namespace {

void append_field(std::string& out, std::string_view field) {
  if (field.empty()) {
    out += '-';
    return;
  }
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so that a literal "\x41" in a request cannot be mistaken for
    // an escaped byte. The two digits are the byte's halves: a tab, 0x09, gives 0 and 9.
    if (byte < 0x20 || byte > 0x7e || byte == '"' || byte == '\\') {
      out += "\\x";
      out += HEX_DIGITS[byte >> 4];
      out += HEX_DIGITS[byte & 0x0F];
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string format_request_log_line(std::string_view remote, std::string_view method, std::string_view target,
                                    std::string_view version, int status, std::string_view bytes,
                                    std::string_view note) {
  std::string out;
  out.reserve(32 + remote.size() + method.size() + target.size() + version.size());
  append_field(out, remote);
  out += " \"";
  append_field(out, method);
  out += ' ';
  append_field(out, target);
  out += ' ';
  append_field(out, version);
  out += "\" ";
  out += std::to_string(status);
  out += ' ';
  append_field(out, bytes);
  // An empty note is left out altogether, while an empty field elsewhere keeps its place as "-".
  if (!note.empty()) {
    out += ' ';
    append_field(out, note);
  }
  return out;
}

namespace {

constexpr auto kSummedOver = std::chrono::seconds(1);

std::string whose_text(std::string_view whose, std::string_view because) {
  if (whose.empty()) return "whose owner is not known (" + std::string(because) + ")";
  return "of " + std::string(whose);
}

}  // namespace

RefusalLog::RefusalLog(Writer write, std::string server) : write_(std::move(write)), server_(std::move(server)) {}

void RefusalLog::refused(std::string_view peer, std::string_view whose, std::string_view because,
                         Clock::time_point now) {
  if (counted_ == 0 && (!written_ || now - last_line_ >= kSummedOver)) {
    const std::string note = whose.empty()
                                 ? "refused: the connection's owner is not known (" + std::string(because) + ")"
                                 : "refused: connection of " + std::string(whose) + ", the server runs as " + server_;
    write_(format_request_log_line(peer, {}, {}, {}, 403, "0", note));
    written_ = true;
    last_line_ = now;
    return;
  }
  ++counted_;
  const std::string group = whose_text(whose, because);
  bool found = false;
  for (auto& [name, count] : groups_) {
    if (name == group) {
      ++count;
      found = true;
      break;
    }
  }
  if (!found && groups_.size() < kListed) {
    groups_.emplace_back(group, 1);
  } else if (!found) {
    ++others_;
  }
  tick(now);
}

void RefusalLog::tick(Clock::time_point now) {
  if (counted_ > 0 && now - last_line_ >= kSummedOver) write_sum(now);
}

void RefusalLog::flush(Clock::time_point now) {
  if (counted_ > 0) write_sum(now);
}

void RefusalLog::write_sum(Clock::time_point now) {
  char seconds[32];
  (void)std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(now - last_line_).count());
  std::string note = "refused " + std::to_string(counted_) + " more connection" + (counted_ == 1 ? "" : "s") + " in " +
                     seconds + " s:";
  const char* separator = " ";
  for (const auto& [name, count] : groups_) {
    note += separator + std::to_string(count) + " " + name;
    separator = ", ";
  }
  if (others_ > 0) note += separator + std::to_string(others_) + " of other accounts or reasons";
  note += "; the server runs as " + server_;
  write_(format_request_log_line({}, {}, {}, {}, 403, "0", note));
  last_line_ = now;
  counted_ = 0;
  groups_.clear();
  others_ = 0;
}

}  // namespace amberlocker
