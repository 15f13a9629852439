#pragma once
// A strict reader for the one JSON shape that the page's bridge sends: an array of values, of which
// the strings are kept. Every value is checked against the JSON grammar (RFC 8259), so a malformed
// message is refused whatever its elements are; non-string elements are reported by position.
//
// One departure from strict decoding, on purpose: an escaped UTF-16 surrogate that has no partner
// ("\ud800" alone, which JSON.stringify writes for a lone surrogate in a script string) decodes to
// its generalized UTF-8 form (ED A0 80 for U+D800) instead of being refused. The text then reaches
// the operation as the page held it, and the operation decides what such text means. Raw (not
// escaped) bytes must be well-formed UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/host/wipe.h"

namespace amberlocker {

// The decoded texts can be passwords: they are wiped when the array is dropped. The list itself is
// in secure memory: a short text sits inside its string object, in the list's own storage, and
// a list that grows leaves the old storage behind, with the texts that were moved out of it.
struct JsonTextArray {
  JsonTextArray() = default;
  JsonTextArray(JsonTextArray&&) noexcept = default;
  JsonTextArray& operator=(JsonTextArray&&) = delete;
  JsonTextArray(const JsonTextArray&) = delete;
  JsonTextArray& operator=(const JsonTextArray&) = delete;
  ~JsonTextArray() {
    for (auto& element : elements) {
      if (element) wipe(*element);
    }
  }

  // One entry per array element: the decoded text, or nullopt for an element that is not a string.
  std::vector<std::optional<std::string>, SecureAllocator<std::optional<std::string>>> elements;
};

struct JsonSyntaxError {
  std::string reason;  // what is wrong, e.g. "unterminated string"
  std::size_t offset;  // byte offset in the input where it was found
};

std::variant<JsonTextArray, JsonSyntaxError> parse_json_text_array(std::string_view json);

// True when `json` is one JSON object (RFC 8259), checked with the same grammar, nesting at most
// 64 deep, and without copying any of it: the answers checked this way can hold the seed.
bool is_json_object_text(std::string_view json);

}  // namespace amberlocker
