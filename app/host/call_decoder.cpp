/*
 * Matches a call's name against the signature table, parses its arguments as a JSON array and
 * requires exactly the declared number of strings. The checks run in that order and the first that
 * fails decides the message, which may quote a printable operation name or a byte offset but no
 * argument text.
 */
#include "app/host/call_decoder.h"

#include "app/host/text_array_reader.h"

namespace amberlocker {
namespace {

// The name as it may appear in a message: short printable ASCII only, else left out.
std::string quoted_name(std::string_view name) {
  constexpr std::size_t MAX_SHOWN = 40;
  if (name.empty() || name.size() > MAX_SHOWN) return {};
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second.
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return {};
  }
  return "\"" + std::string(name) + "\"";
}

std::string count_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " argument" : " arguments"); }

}  // namespace

std::variant<DecodedCall, CallRejection> decode_call(std::string_view operation, std::string_view arguments,
                                                     std::span<const CallSignature> table) {
  std::size_t index = 0;
  while (index < table.size() && table[index].name != operation) ++index;
  // Reached for an empty table too; with duplicate names the first entry wins.
  if (index == table.size()) {
    const std::string shown = quoted_name(operation);
    return CallRejection{shown.empty() ? "unknown operation" : "unknown operation " + shown};
  }
  const CallSignature& signature = table[index];
  const std::string name = quoted_name(signature.name);

  auto parsed = parse_json_text_array(arguments);
  if (const auto* error = std::get_if<JsonSyntaxError>(&parsed)) {
    return CallRejection{"malformed arguments for " + name + ": " + error->reason + " at byte " +
                         std::to_string(error->offset)};
  }
  auto& elements = std::get<JsonTextArray>(parsed).elements;
  if (elements.size() != signature.arity) {
    return CallRejection{name + " takes " + count_text(signature.arity) + ", got " + std::to_string(elements.size())};
  }
  DecodedCall call(index);
  // Without this, growth would move short texts, which sit inside the string objects, and free the
  // old storage with their bytes still in it.
  call.arguments.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!elements[i]) {
      // Positions count from 1: for ["a",5] with arity 2, i is 1 and the message says argument 2.
      // The texts already moved into call are wiped by its destructor.
      return CallRejection{"argument " + std::to_string(i + 1) + " of " + name + " is not text"};
    }
    call.arguments.push_back(std::move(*elements[i]));
  }
  return call;
}

}  // namespace amberlocker
