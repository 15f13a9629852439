/*
 * Owns the handle of one pending call and hands it back to the host library through resolve or
 * reject. A null handle means settled or moved from, and every settling path clears it, so later
 * attempts do nothing.
 */
#include "app/bridge_reply.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "app/abi_text.h"

namespace amberlocker {
namespace {

bool is_json_object(std::string_view json) {
  const auto start = json.find_first_not_of(" \t\r\n");
  // The first character is tested before parsing, so "[1]" fails without a parse; accept then
  // checks the whole text, so "{} x" fails too.
  return start != std::string_view::npos && json[start] == '{' && nlohmann::json::accept(json);
}

}  // namespace

BridgeReply::BridgeReply(const amber_window_plugin* api, amber_reply* handle) noexcept : api_(api), handle_(handle) {}

BridgeReply::BridgeReply(BridgeReply&& other) noexcept
    : api_(other.api_), handle_(std::exchange(other.handle_, nullptr)) {}

BridgeReply& BridgeReply::operator=(BridgeReply&& other) noexcept {
  if (this != &other) {
    // The call held until now would otherwise lose its only handle and stay unanswered.
    settle_dropped();
    api_ = other.api_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

BridgeReply::~BridgeReply() { settle_dropped(); }

void BridgeReply::resolve(std::string_view json) {
  if (handle_ == nullptr) return;
  if (!is_json_object(json)) {
    // The handle is still set here, so reject can settle the call.
    reject("the operation answered something that is not a JSON object");
    return;
  }
  // The handle is cleared before the library runs, so a nested attempt to settle finds null.
  api_->resolve(std::exchange(handle_, nullptr), text_of(json));
}

void BridgeReply::reject(std::string_view message) {
  if (handle_ == nullptr) return;
  api_->reject(std::exchange(handle_, nullptr), text_of(message));
}

void BridgeReply::settle_dropped() noexcept {
  if (handle_ == nullptr) return;
  constexpr std::string_view DROPPED = "the call was dropped without an answer";
  api_->reject(std::exchange(handle_, nullptr), text_of(DROPPED));
}

}  // namespace amberlocker
