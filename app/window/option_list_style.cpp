#include "app/window/option_list_style.h"

#include <gtk/gtk.h>

namespace amberlocker::gtk {
namespace {

// The list is a tree view inside the popup window that belongs to the web view.
constexpr const char* OPTION_LIST_RULE = "webkitwebview treeview.view { padding-left: 12px; padding-right: 12px; }";

}  // namespace

void style_option_lists() {
  static bool styled = false;
  GdkScreen* screen = gdk_screen_get_default();
  if (styled || screen == nullptr) return;
  GtkCssProvider* css = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(css, OPTION_LIST_RULE, -1, nullptr)) {
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    styled = true;
  }
  g_object_unref(css);
}

}  // namespace amberlocker::gtk
