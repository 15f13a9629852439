#include "app/window/whole_redraw.h"

#include <initializer_list>

namespace amberlocker::gtk {
namespace {

struct Redraw {
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  bool with_next_frame = false;  // draw the whole view again once the page draws something
};

void redraw_whole(Redraw* r) {
  gtk_widget_queue_draw(r->window);
  r->with_next_frame = true;
}

gboolean on_window_event(GtkWidget*, GdkEvent*, gpointer data) {
  redraw_whole(static_cast<Redraw*>(data));
  return FALSE;  // the window handles the event as before
}

// A draw of part of the view is the page's own: it has drawn a frame since.
gboolean on_view_drawn(GtkWidget* view, cairo_t* cr, gpointer data) {
  auto* r = static_cast<Redraw*>(data);
  if (!r->with_next_frame) return FALSE;
  GdkRectangle clip;
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  if (clip.width < gtk_widget_get_allocated_width(view) || clip.height < gtk_widget_get_allocated_height(view)) {
    r->with_next_frame = false;
    gtk_widget_queue_draw(r->window);
  }
  return FALSE;
}

void free_redraw(gpointer data) { delete static_cast<Redraw*>(data); }

}  // namespace

void keep_whole_view_drawn(GtkWidget* window, WebKitWebView* view) {
  auto* r = new Redraw{window, GTK_WIDGET(view)};
  g_object_set_data_full(G_OBJECT(window), "amberlocker-whole-redraw", r, free_redraw);
  gtk_widget_add_events(window, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
  for (const char* signal : {"map-event", "visibility-notify-event", "window-state-event", "focus-in-event"}) {
    g_signal_connect(window, signal, G_CALLBACK(on_window_event), r);
  }
  g_signal_connect_after(view, "draw", G_CALLBACK(on_view_drawn), r);
}

}  // namespace amberlocker::gtk
