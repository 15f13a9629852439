/*
 * Turns a table of operations into the C configuration of one window and carries the page's calls
 * back to them. The configuration holds text views and this object's address as the host pointer,
 * from which the static callbacks recover the object. A call is decoded against the signatures,
 * looked up by index and given to a deferred or an immediate handler, while its reply moves along
 * so that one owner at a time can settle it.
 */
#include "app/bridge_dispatch.h"

#include <exception>

#include "app/abi_text.h"
#include "app/wipe.h"

namespace amberlocker {

amber_sink TextSink::sink() noexcept {
  // A lambda without captures converts to a plain function pointer, so the object travels as the
  // context and must stay at its address while the sink is in use.
  return {[](void* context, amber_text piece) { static_cast<TextSink*>(context)->text.append(view_of(piece)); }, this};
}

BridgeDispatch::BridgeDispatch(const amber_window_plugin& api, const WindowSettings& settings,
                               const std::vector<Operation>& operations)
    : api_(api), settings_(settings), operations_(operations) {
  signatures_.reserve(operations.size());
  names_.reserve(operations.size());
  for (const auto& operation : operations) {
    signatures_.push_back({operation.name, operation.arity});
    names_.push_back(text_of(operation.name));
  }
  config_.title = text_of(settings.title);
  config_.html = text_of(settings.html);
  config_.width = settings.width;
  config_.height = settings.height;
  config_.resizable = settings.resizable ? 1 : 0;
  config_.background = text_of(settings.background);
  // Taken after the loop, because growth could move the storage of names_; the entries point into
  // the operations' own strings.
  config_.operation_names = names_.data();
  config_.operation_count = names_.size();
  config_.host = this;
  config_.on_call = &BridgeDispatch::on_call;
  config_.on_notice = &BridgeDispatch::on_notice;
}

void BridgeDispatch::on_call(void* host, amber_text operation, amber_text arguments, amber_reply* reply) {
  auto* self = static_cast<BridgeDispatch*>(host);
  // Nothing may escape into the host library's C frames: a failure here still settles the call.
  try {
    self->dispatch(view_of(operation), view_of(arguments), BridgeReply(&self->api_, reply));
  } catch (...) {
    // The reply was settled when the exception unwound through dispatch (BridgeReply's destructor).
  }
}

void BridgeDispatch::on_notice(void* host, amber_text text) {
  const auto* self = static_cast<const BridgeDispatch*>(host);
  if (!self->settings_.on_notice) return;
  try {
    self->settings_.on_notice(view_of(text));
  } catch (...) {
    // A notice that cannot be shown is dropped.
  }
}

void BridgeDispatch::dispatch(std::string_view operation, std::string_view arguments, BridgeReply reply) {
  auto decoded = decode_bridge_call(operation, arguments, signatures_);
  if (auto* rejection = std::get_if<BridgeRejection>(&decoded)) {
    reply.reject(rejection->message);
    return;
  }
  auto& call = std::get<BridgeCall>(decoded);
  // signatures_ has one entry per operation in table order, so the decoded index fits both.
  const Operation& target = operations_[call.operation];
  // The deferred handler wins when both are set; it takes over the reply and may settle it after
  // this returns.
  if (target.run_deferred) {
    target.run_deferred(call.arguments, std::move(reply));
    return;
  }
  if (!target.run) {
    reply.reject("the operation has no handler");
    return;
  }
  std::string answer;
  try {
    answer = target.run(call.arguments);
  } catch (const std::exception& failure) {
    reply.reject(failure.what());
    return;
  } catch (...) {
    reply.reject("the operation failed");
    return;
  }
  reply.resolve(answer);
  // Must follow resolve, which reads this buffer through a view.
  wipe(answer);
}

}  // namespace amberlocker
