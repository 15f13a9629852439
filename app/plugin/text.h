#pragma once
// Text across the window plugin's interface: amber_text to and from string views, writing to a
// sink, and a sink that collects what is written to it.
#include <string>
#include <string_view>

#include "app/plugin/abi.h"

namespace amberlocker {

inline std::string_view view_of(amber_text text) noexcept {
  return text.data != nullptr ? std::string_view(text.data, text.size) : std::string_view();
}

inline amber_text text_of(std::string_view text) noexcept { return {text.data(), text.size()}; }

inline void write_to(amber_sink sink, std::string_view text) {
  if (sink.write != nullptr) sink.write(sink.context, text_of(text));
}

// Collects the text written to its sink(); the object must outlive every use of that sink.
struct TextSink {
  std::string text;
  amber_sink sink() noexcept {
    return {[](void* context, amber_text piece) { static_cast<TextSink*>(context)->text.append(view_of(piece)); },
            this};
  }
};

}  // namespace amberlocker
