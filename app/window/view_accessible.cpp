#include "app/window/view_accessible.h"

#include <gtk/gtk.h>

namespace amberlocker::gtk {
namespace {

// Where the toolkit looks, on a widget's accessible object, for the object whose focus it reports
// in the widget's place (as for a combo box's button).
constexpr const char* FOCUS_OBJECT_KEY = "gail-focus-object";

}  // namespace

void report_focus_from_the_page(WebKitWebView* view) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view));
  if (accessible == nullptr) return;
  auto* container = ATK_OBJECT(g_object_new(ATK_TYPE_OBJECT, nullptr));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  atk_object_set_role(container, ATK_ROLE_REDUNDANT_OBJECT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_set_qdata_full(G_OBJECT(accessible), g_quark_from_static_string(FOCUS_OBJECT_KEY), container,
                          g_object_unref);
}

}  // namespace amberlocker::gtk
