#include "app/shell/operations.h"

#include <exception>

#include "app/shell/console.h"
#include "vault/secure_json.h"
#include "vault/wallet_record.h"

namespace amberlocker {
namespace {

// The result object's JSON text. The answer of create holds the seed: the text is written in
// secure memory (a string that grows while it is written would leave partial copies behind) and
// copied once into a string of its exact size, which the window host wipes after handing it to
// the page; the result's own texts are wiped here.
std::string answer(nlohmann::ordered_json result) {
  const SecureString text = SecureJson(result).dump();
  wipe_json(result);
  return std::string(text);
}

// A create that fails reaches the page as a failed call, which the page reports; the console says
// it too. A console that cannot be written to changes nothing of the failure.
std::string create(Api& api, const std::string& password) {
  try {
    return answer(api.create(password));
  } catch (const std::exception& failure) {
    try {
      print_error(failure.what());
    } catch (const std::exception&) {
      // Only the console line is lost; the call still fails with the failure's own text.
    }
    throw;
  }
}

}  // namespace

std::vector<Operation> api_operations(Api& api) {
  using Args = const Operation::Arguments&;
  return {
      answered_at_once("unlock", 1, [&api](Args a) { return answer(api.unlock(a[0])); }),
      answered_at_once("create", 1, [&api](Args a) { return create(api, a[0]); }),
      answered_at_once("start_mining", 1, [&api](Args a) { return answer(api.start_mining(a[0])); }),
      answered_at_once("stop_mining", 0, [&api](Args) { return answer(api.stop_mining()); }),
      answered_at_once("get_mining_stats", 0, [&api](Args) { return answer(api.get_mining_stats()); }),
      answered_at_once("send", 3, [&api](Args a) { return answer(api.send(a[0], a[1], a[2])); }),
  };
}

}  // namespace amberlocker
