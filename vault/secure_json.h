#pragma once
// JSON values that hold secrets: the held record and the keys of a new one. Every string, array
// and object of a SecureJson, the short strings kept inside their objects included, lives in secure
// memory (secure_memory.h): locked, left out of core dumps and wiped when released, so replacing
// or dropping a record needs no wiping of its own. Members keep the order in which they were made,
// as in nlohmann::ordered_json, to which and from which it converts (converting copies the texts
// into ordinary memory: the bridge's answers are ordered_json and are wiped by their users).
//
// Text is read into it with read_json (json_reader.h), not with the JSON library's parser: that
// keeps a copy of every token in an ordinary buffer, which would leave pieces of the private key
// and the seed in freed memory.
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "vault/secure_memory.h"

namespace amberlocker {

using SecureJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, SecureString, bool, std::int64_t,
                                        std::uint64_t, double, SecureAllocator>;

}  // namespace amberlocker
