/*
 * Wraps a function that returns its answer as text into an operation that settles its reply before
 * run returns.
 */
#include "app/host/operation.h"

#include <exception>
#include <utility>

#include "app/host/wipe.h"

namespace amberlocker {

Operation answered_at_once(std::string name, std::size_t arity,
                           std::function<std::string(const Operation::Arguments& args)> answer) {
  auto run = [answer = std::move(answer)](const Operation::Arguments& args, PendingReply reply) {
    std::string text;
    try {
      text = answer(args);
    } catch (const std::exception& failure) {
      // The exception's text reaches the page as the rejection message.
      reply.reject(failure.what());
      return;
    } catch (...) {
      reply.reject("the operation failed");
      return;
    }
    reply.resolve(text);
    // Resolve only views the text, so wiping has to wait until it returns.
    wipe(text);
  };
  return {std::move(name), arity, std::move(run)};
}

}  // namespace amberlocker
