#include "app/host/pending_reply.h"

#include <utility>

#include "app/host/text_array_reader.h"
#include "app/plugin/text.h"

namespace amberlocker {

PendingReply::PendingReply(const amber_window_plugin* api, amber_reply* handle) noexcept : api_(api), handle_(handle) {}

PendingReply::PendingReply(PendingReply&& other) noexcept
    : api_(other.api_), handle_(std::exchange(other.handle_, nullptr)) {}

PendingReply& PendingReply::operator=(PendingReply&& other) noexcept {
  if (this != &other) {
    settle_dropped();
    api_ = other.api_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

PendingReply::~PendingReply() { settle_dropped(); }

void PendingReply::resolve(std::string_view json) {
  if (handle_ == nullptr) return;
  // Checked without the JSON library, whose reader keeps copies of what it reads in buffers of
  // its own: the answer of create holds the seed.
  if (!is_json_object_text(json)) {
    reject("the operation answered something that is not a JSON object");
    return;
  }
  api_->resolve(std::exchange(handle_, nullptr), text_of(json));
}

void PendingReply::reject(std::string_view message) {
  if (handle_ == nullptr) return;
  api_->reject(std::exchange(handle_, nullptr), text_of(message));
}

void PendingReply::settle_dropped() noexcept {
  if (handle_ == nullptr) return;
  constexpr std::string_view DROPPED = "the call was dropped without an answer";
  api_->reject(std::exchange(handle_, nullptr), text_of(DROPPED));
}

}  // namespace amberlocker
