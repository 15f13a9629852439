#pragma once
// One function of the page's bridge object, and the usual way to make one: an operation that
// answers at once.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/host/pending_reply.h"

namespace amberlocker {

// window.amberlocker.<name>, taking `arity` text arguments. `run` gets the decoded arguments and
// the call's reply, which it settles now or later (see PendingReply). Calls run on the GUI
// thread, one at a time. The argument texts are wiped once `run` returns; an operation that
// answers later keeps copies of what it needs.
struct Operation {
  using Arguments = std::vector<std::string>;

  std::string name;
  std::size_t arity = 0;
  std::function<void(const Arguments& args, PendingReply reply)> run;
};

// An operation whose `answer` returns the JSON text of an object, or throws to fail the call (the
// page's Promise rejects with an Error carrying what() as its message). The answer's text is
// wiped once it has been handed on: it can hold the seed.
Operation answered_at_once(std::string name, std::size_t arity,
                           std::function<std::string(const Operation::Arguments& args)> answer);

}  // namespace amberlocker
