#pragma once
// Text across the window host interface: amber_text to and from string views, and writing to a sink.
#include <string>
#include <string_view>

#include "app/window_plugin_abi.h"

namespace amberlocker {

inline std::string_view view_of(amber_text text) noexcept {
  return text.data != nullptr ? std::string_view(text.data, text.size) : std::string_view();
}

inline amber_text text_of(std::string_view text) noexcept { return {text.data(), text.size()}; }

inline void write_to(amber_sink sink, std::string_view text) {
  if (sink.write != nullptr) sink.write(sink.context, text_of(text));
}

}  // namespace amberlocker
