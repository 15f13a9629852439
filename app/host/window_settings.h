#pragma once
// What the program's window is opened with.
#include <functional>
#include <string>
#include <string_view>

namespace amberlocker {

struct WindowSettings {
  std::string title;
  std::string html;  // the page document, handed to the web view as text
  // The program's window: 700 × 800 pixels, resizable, behind the page the first colour of its
  // background gradient. These defaults are the one place that says so.
  int width = 700;
  int height = 800;
  bool resizable = true;
  std::string background = "#0f0c29";
  // Notices from the window host for the console, e.g. that the page's process died.
  std::function<void(std::string_view)> on_notice;
};

}  // namespace amberlocker
