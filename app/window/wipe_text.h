#pragma once
// Texts that can hold a password or the seed (a call's arguments, the page's message) are
// overwritten before the plugin lets go of them: a string's whole capacity, since a short one keeps
// its characters inside the object itself, and then left empty.
#include <openssl/crypto.h>

#include <cstddef>
#include <string>

namespace amberlocker::gtk {

inline void wipe(char* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

inline void wipe(std::string& text) noexcept {
  text.resize(text.capacity());
  wipe(text.data(), text.size());
  text.clear();
}

}  // namespace amberlocker::gtk
