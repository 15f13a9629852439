#pragma once
// The table of operations that the window host offers to the page: the six operations of `api`,
// under their own names, and nothing else.
#include <vector>

#include "app/host/operation.h"
#include "bridge/api.h"

namespace amberlocker {

std::vector<Operation> api_operations(Api& api);

}  // namespace amberlocker
