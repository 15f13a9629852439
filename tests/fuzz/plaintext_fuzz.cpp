// The reader of an opened vault's plaintext, on any bytes: the choice of encoding (byte-order
// marks, the zero bytes of UTF-16 and UTF-32 text) and the JSON parsing. Every failure must be a
// VaultError. Besides crashes and sanitizer reports it checks that the text is valid UTF-8, that
// the same text in each of the other encodings reads the same, that a value that was read reads
// again from its own JSON text, and that the vault's own JSON reader reads what the JSON library
// reads (apart from the two places where the library is laxer: a byte-order mark before the value
// and a NUL byte, which it takes for the end of the text).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/bytes.h"
#include "vault/plaintext.h"
#include "vault/utf8.h"
#include "vault/vault_error.h"

namespace {

using amberlocker::SecureBytes;
using json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// Writing a value back is recursive in the JSON library; the product never writes what it read.
constexpr std::size_t kMaxDepthWrittenBack = 256;

std::optional<SecureBytes> to_utf8(std::span<const std::uint8_t> plaintext) {
  try {
    return amberlocker::plaintext_to_utf8(plaintext);
  } catch (const amberlocker::VaultError&) {
    return std::nullopt;
  }
}

std::optional<json> parse(std::span<const std::uint8_t> plaintext) {
  try {
    return amberlocker::parse_plaintext(plaintext);
  } catch (const amberlocker::VaultError&) {
    return std::nullopt;
  }
}

std::u32string code_points(const SecureBytes& utf8) {
  const std::string_view text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  std::u32string out;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    FUZZ_CHECK(amberlocker::next_code_point(text, pos, cp), "the text is not valid UTF-8");
    out.push_back(cp);
  }
  return out;
}

void put_unit(Bytes& out, std::uint32_t unit, int size, bool big_endian) {
  for (int i = 0; i < size; ++i) {
    const int shift = 8 * (big_endian ? size - 1 - i : i);
    out.push_back(static_cast<std::uint8_t>(unit >> shift));
  }
}

// The text in UTF-16 or UTF-32 (unit_size 2 or 4), with its byte-order mark.
Bytes encode(const std::u32string& text, int unit_size, bool big_endian) {
  Bytes out;
  put_unit(out, 0xFEFF, unit_size, big_endian);
  for (const char32_t cp : text) {
    if (unit_size == 2 && cp >= 0x10000) {
      put_unit(out, 0xD800 + ((cp - 0x10000) >> 10), 2, big_endian);
      put_unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), 2, big_endian);
    } else {
      put_unit(out, cp, unit_size, big_endian);
    }
  }
  return out;
}

std::size_t nesting_depth(const json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [v, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    if (v->is_structured()) {
      for (const json& child : *v) pending.emplace_back(&child, depth + 1);
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> plaintext(data, size);
  const std::optional<SecureBytes> text = to_utf8(plaintext);
  const std::optional<json> value = parse(plaintext);
  if (!text) {
    FUZZ_CHECK(!value, "parsed a plaintext that is not valid text");
    return 0;
  }
  const std::u32string characters = code_points(*text);

  Bytes marked_utf8 = {0xEF, 0xBB, 0xBF};
  marked_utf8.insert(marked_utf8.end(), text->begin(), text->end());
  std::vector<Bytes> same_text = {marked_utf8};
  for (const int unit_size : {2, 4}) {
    for (const bool big_endian : {true, false}) {
      // FF FE 00 00 opens UTF-32LE text: UTF-16LE text cannot start with U+0000 after its mark.
      if (unit_size == 2 && !big_endian && !characters.empty() && characters[0] == 0) continue;
      same_text.push_back(encode(characters, unit_size, big_endian));
    }
  }
  for (const Bytes& other : same_text) {
    const std::optional<SecureBytes> again = to_utf8(other);
    FUZZ_CHECK(again && *again == *text, "the same text in another encoding reads differently");
    const std::optional<json> reparsed = parse(other);
    FUZZ_CHECK(reparsed.has_value() == value.has_value() && (!value || *reparsed == *value),
               "the same text in another encoding parses differently");
  }

  const std::string_view utf8(reinterpret_cast<const char*>(text->data()), text->size());
  if (utf8.find('\0') == std::string_view::npos && !utf8.starts_with("\xEF\xBB\xBF")) {
    std::optional<json> library;
    try {
      library = json::parse(utf8);
    } catch (const json::exception&) {
      library = std::nullopt;
    }
    FUZZ_CHECK(library.has_value() == value.has_value(), "the JSON library and the vault's reader disagree");
    if (value && nesting_depth(*value) <= kMaxDepthWrittenBack) {
      FUZZ_CHECK(*library == *value && library->dump() == value->dump(), "the JSON library reads another value");
    }
  }

  if (value && nesting_depth(*value) <= kMaxDepthWrittenBack) {
    const std::string written = value->dump();
    const std::optional<json> reread = parse(amberlocker::testing::bytes(written));
    FUZZ_CHECK(reread && *reread == *value, "a value does not read again from its own JSON text");
  }
  return 0;
}
