/*
 * Builds the C configuration for one window and serves as the target of its callbacks. Each
 * callback gets the host pointer set in the constructor, casts it back to the object and keeps
 * exceptions inside. A call passes through decode_call, which yields an index and texts or a
 * rejection, and then goes with its reply to the operation's run function, which alone decides
 * when to answer.
 */
#include "app/host/dispatcher.h"

#include <exception>

#include "app/plugin/text.h"

namespace amberlocker {

Dispatcher::Dispatcher(const amber_window_plugin& api, const WindowSettings& settings,
                       const std::vector<Operation>& operations)
    : api_(api), settings_(settings), operations_(operations) {
  signatures_.reserve(operations.size());
  names_.reserve(operations.size());
  for (const auto& operation : operations) {
    // Both tables refer to the name's characters inside the operation, so the operations must not
    // be changed or moved while this object is in use.
    signatures_.push_back({operation.name, operation.arity});
    names_.push_back(text_of(operation.name));
  }
  config_.title = text_of(settings.title);
  config_.html = text_of(settings.html);
  config_.width = settings.width;
  config_.height = settings.height;
  config_.resizable = settings.resizable ? 1 : 0;
  config_.background = text_of(settings.background);
  config_.operation_names = names_.data();
  config_.operation_count = names_.size();
  // The library gets this address, so the object must stay where it was built; copying is deleted
  // for that reason.
  config_.host = this;
  config_.on_call = &Dispatcher::on_call;
  config_.on_notice = &Dispatcher::on_notice;
}

void Dispatcher::on_call(void* host, amber_text operation, amber_text arguments, amber_reply* reply) {
  auto* self = static_cast<Dispatcher*>(host);
  // Nothing may escape into the host library's C frames: a failure here still settles the call.
  try {
    self->dispatch(view_of(operation), view_of(arguments), PendingReply(&self->api_, reply));
  } catch (...) {
    // The reply was settled when the exception unwound through dispatch (PendingReply's destructor).
  }
}

void Dispatcher::on_notice(void* host, amber_text text) {
  const auto* self = static_cast<const Dispatcher*>(host);
  // Calling an empty std::function would throw, so having no handler is treated as an ordinary
  // case.
  if (!self->settings_.on_notice) return;
  try {
    self->settings_.on_notice(view_of(text));
  } catch (...) {
    // A notice that cannot be shown is dropped.
  }
}

void Dispatcher::dispatch(std::string_view operation, std::string_view arguments, PendingReply reply) const {
  auto decoded = decode_call(operation, arguments, signatures_);
  if (auto* rejection = std::get_if<CallRejection>(&decoded)) {
    reply.reject(rejection->message);
    return;
  }
  const auto& call = std::get<DecodedCall>(decoded);
  // The index counts signatures_, which mirrors operations_ entry by entry.
  const Operation& target = operations_[call.operation];
  if (!target.run) {
    reply.reject("the operation has no handler");
    return;
  }
  // The arguments belong to decoded and are wiped on return. If run throws while the reply is
  // unsettled, unwinding rejects the call with the dropped-call message, not with what().
  target.run(call.arguments, std::move(reply));
}

}  // namespace amberlocker
