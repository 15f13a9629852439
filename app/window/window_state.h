#pragma once
// What the plugin keeps of one open window, shared by the window's own code (gtk_window.cpp) and,
// in the test plugin only, by the functions that tests drive it with (testing_table.cpp).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app/plugin/abi.h"
#include "app/window/page_dialog.h"
#include "app/window/web_guard.h"

struct amber_window {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  amberlocker::gtk::NavigationGuard guard;
  amberlocker::gtk::PageDialog dialog;  // the page's alerts

  std::string title;
  std::string html;
  std::string token;
  void* host = nullptr;
  void (*on_call)(void*, amber_text, amber_text, amber_reply*) = nullptr;
  void (*on_notice)(void*, amber_text) = nullptr;

  bool closed = false;  // the user closed the window
  bool failed = false;  // the window cannot go on; `failure` says why
  std::string failure;
  unsigned terminations = 0;
  unsigned loads = 0;
  guint reload_source = 0;
};

namespace amberlocker::gtk {

// Iterates the GUI loop until *done, or the window was closed or has failed.
void iterate_until(amber_window* w, const bool* done);

}  // namespace amberlocker::gtk
