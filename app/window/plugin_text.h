#pragma once
// Small helpers for the text types of the window host interface.
#include <string>
#include <string_view>

#include "app/window_plugin_abi.h"

namespace amberlocker::gtk {

inline std::string_view view_of(amber_text text) {
  return text.data != nullptr ? std::string_view(text.data, text.size) : std::string_view();
}

inline amber_text text_of(std::string_view text) { return {text.data(), text.size()}; }

inline void write_to(amber_sink sink, std::string_view text) {
  if (sink.write != nullptr) sink.write(sink.context, text_of(text));
}

}  // namespace amberlocker::gtk
