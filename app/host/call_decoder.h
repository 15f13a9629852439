#pragma once
// Checking and decoding one call that the page makes through the bridge object: which operation it
// names and the text arguments it passes. Pure: no I/O, no state; everything the page sends is
// untrusted here, and every way it can be wrong ends in a rejection with a message for the page.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/host/wipe.h"

namespace amberlocker {

// What the bridge offers for one operation: its name and how many text arguments it takes.
struct CallSignature {
  std::string_view name;
  std::size_t arity;
};

// The arguments can be passwords: they are wiped when the call is dropped.
struct DecodedCall {
  explicit DecodedCall(std::size_t index) : operation(index) {}
  DecodedCall(DecodedCall&&) noexcept = default;
  DecodedCall& operator=(DecodedCall&& other) noexcept {
    if (this != &other) {
      wipe(arguments);
      operation = other.operation;
      arguments = std::move(other.arguments);
    }
    return *this;
  }
  DecodedCall(const DecodedCall&) = delete;
  DecodedCall& operator=(const DecodedCall&) = delete;
  ~DecodedCall() { wipe(arguments); }

  std::size_t operation;               // index into the table of signatures
  std::vector<std::string> arguments;  // exactly `arity` texts, decoded
};

struct CallRejection {
  std::string message;  // never repeats an argument's text
};

// operation: the name the page called; arguments: the page's arguments as JSON text, an array of
// strings (see text_array_reader.h for how strings are decoded).
std::variant<DecodedCall, CallRejection> decode_call(std::string_view operation, std::string_view arguments,
                                                     std::span<const CallSignature> table);

}  // namespace amberlocker
