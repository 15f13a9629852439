// The bridge's checking of one call from the page, on any operation name and argument text. The
// input is the name, a line feed, then the arguments' JSON text (no line feed: all of it is the
// name). Besides crashes and sanitizer reports it checks that an accepted call names an operation
// of the table and carries exactly its number of texts, that a rejection's message repeats none of
// the page's text, and that the strict array reader agrees with a general JSON parser.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/host/call_decoder.h"
#include "app/host/text_array_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace amberlocker;
using json = nlohmann::ordered_json;

// The operations of the program's bridge, with their arities.
constexpr CallSignature kTable[] = {{"unlock", 1},      {"create", 1},           {"start_mining", 1},
                                    {"stop_mining", 0}, {"get_mining_stats", 0}, {"send", 3}};

void check_decoded(std::string_view operation, std::string_view arguments) {
  const auto result = decode_call(operation, arguments, kTable);
  if (const auto* call = std::get_if<DecodedCall>(&result)) {
    FUZZ_CHECK(call->operation < std::size(kTable), "an operation outside the table");
    FUZZ_CHECK(kTable[call->operation].name == operation, "another operation than the one called");
    FUZZ_CHECK(call->arguments.size() == kTable[call->operation].arity, "not exactly the operation's arity");
    return;
  }
  const std::string& message = std::get<CallRejection>(result).message;
  FUZZ_CHECK(!message.empty() && message.size() <= 200, "a rejection message that is empty or long");
  for (const char c : message) {
    FUZZ_CHECK(c >= 0x20 && c < 0x7F, "a rejection message with bytes outside printable ASCII");
  }
}

// A rejection of well-formed arguments says what is wrong with their shape, never what they hold:
// with every text replaced by another, the message stays the same. (Texts can be passwords.)
void check_message_ignores_texts(std::string_view operation, std::string_view arguments) {
  const auto result = decode_call(operation, arguments, kTable);
  const auto* rejection = std::get_if<CallRejection>(&result);
  if (rejection == nullptr || !std::holds_alternative<JsonTextArray>(parse_json_text_array(arguments))) return;
  json values;
  try {
    values = json::parse(arguments);
  } catch (const json::exception&) {
    return;
  }
  if (!values.is_array()) return;
  for (json& value : values) {
    if (value.is_string()) value = "x";
  }
  const auto other = decode_call(operation, values.dump(), kTable);
  const auto* other_rejection = std::get_if<CallRejection>(&other);
  FUZZ_CHECK(other_rejection != nullptr && other_rejection->message == rejection->message,
             "the rejection's message depends on the texts of the arguments");
}

// Where the JSON library and the strict reader may rightly differ, besides the reader's nesting
// limit: the library reads a leading UTF-8 byte-order mark, and it refuses numbers beyond double
// range and escaped lone surrogates (which the reader keeps on purpose).
bool library_may_differ(std::string_view arguments, const std::string& library_error) {
  if (arguments.substr(0, 3) == "\xEF\xBB\xBF") return true;
  return library_error.find("number overflow") != std::string::npos ||
         library_error.find("surrogate") != std::string::npos;
}

void check_against_library(std::string_view arguments) {
  const auto ours = parse_json_text_array(arguments);
  std::optional<json> theirs;
  std::string library_error;
  try {
    theirs = json::parse(arguments);
  } catch (const json::exception& e) {
    library_error = e.what();
  }
  const auto* array = std::get_if<JsonTextArray>(&ours);
  if (const auto* error = std::get_if<JsonSyntaxError>(&ours)) {
    FUZZ_CHECK(error->offset <= arguments.size(), "a syntax error beyond the end of the text");
    if (error->reason == "nesting too deep") return;  // the reader's own limit; the library has none
  }
  // A raw NUL byte is never valid JSON text (the library takes it for the end of its input).
  if (arguments.find('\0') != std::string_view::npos) {
    FUZZ_CHECK(array == nullptr, "accepted arguments holding a raw NUL byte");
    return;
  }
  if (library_may_differ(arguments, library_error)) return;
  const bool library_accepts_array = theirs && theirs->is_array();
  FUZZ_CHECK((array != nullptr) == library_accepts_array, "the reader and the JSON library disagree");
  if (array == nullptr) return;
  FUZZ_CHECK(array->elements.size() == theirs->size(), "a different number of elements");
  for (std::size_t i = 0; i < array->elements.size(); ++i) {
    const json& element = (*theirs)[i];
    FUZZ_CHECK(array->elements[i].has_value() == element.is_string(), "a text read as no text or back");
    if (element.is_string()) {
      FUZZ_CHECK(*array->elements[i] == element.get_ref<const std::string&>(), "a text decoded differently");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view operation = input.substr(0, split);
  const std::string_view arguments = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  check_decoded(operation, arguments);
  check_message_ignores_texts(operation, arguments);
  check_against_library(arguments);
  return 0;
}
