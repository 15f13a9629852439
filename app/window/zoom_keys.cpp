#include "app/window/zoom_keys.h"

#include <algorithm>
#include <iterator>

namespace amberlocker::gtk {
namespace {

constexpr double LEVEL_TOLERANCE = 0.001;

// Ctrl held, Shift allowed (plus is Shift and equal on many layouts), no other modifier.
bool control_alone(guint state) {
  const guint held = state & gtk_accelerator_get_default_mod_mask() & ~static_cast<guint>(GDK_SHIFT_MASK);
  return held == GDK_CONTROL_MASK;
}

void zoom_by(WebKitWebView* view, int steps) {
  webkit_web_view_set_zoom_level(view, zoom_step(webkit_web_view_get_zoom_level(view), steps));
}

// Runs before the focused widget sees the key, so that the page never receives a zoom key.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  if (!control_alone(event->state)) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      zoom_by(view, 1);
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      zoom_by(view, -1);
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      webkit_web_view_set_zoom_level(view, 1.0);
      return TRUE;
    default:
      return FALSE;
  }
}

// Runs before the view scrolls: with Ctrl held the wheel zooms instead, a step a notch (smooth
// scrolling: a step for each whole notch's worth of movement, the rest kept for the next event).
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  if (!control_alone(event->state)) return FALSE;
  static double pending = 0.0;  // one pointer, one window: the movement short of a whole notch
  switch (event->direction) {
    case GDK_SCROLL_UP:
      zoom_by(view, 1);
      break;
    case GDK_SCROLL_DOWN:
      zoom_by(view, -1);
      break;
    case GDK_SCROLL_SMOOTH: {
      pending -= event->delta_y;
      const int notches = static_cast<int>(pending);
      pending -= notches;
      if (notches != 0) zoom_by(view, notches);
      break;
    }
    default:
      break;
  }
  return TRUE;
}

}  // namespace

double zoom_step(double level, int steps) {
  for (; steps > 0; --steps) {
    const auto* next = std::find_if(std::begin(ZOOM_LEVELS), std::end(ZOOM_LEVELS),
                                    [&](double l) { return l > level + LEVEL_TOLERANCE; });
    if (next == std::end(ZOOM_LEVELS)) return std::max(level, ZOOM_LEVELS[std::size(ZOOM_LEVELS) - 1]);
    level = *next;
  }
  for (; steps < 0; ++steps) {
    const auto below = std::find_if(std::rbegin(ZOOM_LEVELS), std::rend(ZOOM_LEVELS),
                                    [&](double l) { return l < level - LEVEL_TOLERANCE; });
    if (below == std::rend(ZOOM_LEVELS)) return std::min(level, ZOOM_LEVELS[0]);
    level = *below;
  }
  return level;
}

void enable_zoom(GtkWidget* window, WebKitWebView* view) {
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), view);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), view);
}

}  // namespace amberlocker::gtk
