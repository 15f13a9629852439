// The functions that tests drive an open window with, without entering its GUI loop (see
// amber_window_testing in app/plugin/abi.h). Built into the test plugin only: the shipped plugin
// offers no testing table (its pointer is null) and has none of these functions.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>

#include "app/plugin/text.h"
#include "app/window/page_dialog_facts.h"
#include "app/window/testing.h"
#include "app/window/window_state.h"

namespace amberlocker::gtk {
namespace {

// Runs the window's operations from a caller that has no running GUI loop: functions that must
// wait turn the default main context themselves until a flag is set. A script's outcome travels
// through a heap-allocated Evaluation, shared by evaluate_in_page and its callback. The waiting
// side frees it once done is set; if the wait ends first, abandoned hands that duty to the
// callback. The other functions read the window's state, its drawn pixels or its dialog directly,
// and answer through sinks and out parameters.
struct Evaluation {
  bool done = false;
  bool abandoned = false;  // the caller stopped waiting; the callback frees this
  bool fulfilled = false;
  std::string text;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* evaluation = static_cast<Evaluation*>(data);
  GError* error = nullptr;
  // Finishing comes before the abandoned check, so that a late value or error is still collected
  // and released.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (evaluation->abandoned) {
    if (value != nullptr) g_object_unref(value);
    g_clear_error(&error);
    delete evaluation;
    return;
  }
  if (value != nullptr) {
    gchar* text = jsc_value_to_string(value);
    evaluation->text = text != nullptr ? text : "null";
    evaluation->fulfilled = true;
    g_free(text);
    g_object_unref(value);
  } else {
    evaluation->text = error != nullptr ? error->message : "the script failed";
    g_clear_error(&error);
  }
  evaluation->done = true;
}

// Fires once: the source removes itself, so it can't write later to a flag on a stack frame that
// has gone.
gboolean set_flag(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

int evaluate_in_page(amber_window* w, amber_text script, amber_sink result, amber_sink failure) {
  // The script becomes the body of an async function, so it can use await and must return its
  // value: "return 1 + 1;" yields the text 2, and an empty script yields null. The newlines keep a
  // trailing line comment in the script from swallowing the closing brace.
  const std::string body = "const value = await (async () => {\n" + std::string(view_of(script)) +
                           "\n})();\nreturn JSON.stringify(value === undefined ? null : value);";
  auto* evaluation = new Evaluation;
  webkit_web_view_call_async_javascript_function(w->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_evaluated, evaluation);
  iterate_until(w, &evaluation->done);
  if (!evaluation->done) {
    // The call is still pending and its callback holds this pointer, so deleting it here would
    // leave the callback writing to freed memory.
    evaluation->abandoned = true;
    write_to(failure, w->failed ? w->failure : std::string("the window was closed"));
    return 1;
  }
  const bool fulfilled = evaluation->fulfilled;
  write_to(fulfilled ? result : failure, evaluation->text);
  delete evaluation;
  return fulfilled ? 0 : 1;
}

void iterate_loop(amber_window*, unsigned milliseconds) {
  bool elapsed = false;
  g_timeout_add(milliseconds, set_flag, &elapsed);
  while (!elapsed) g_main_context_iteration(nullptr, TRUE);
}

void describe_window(amber_window* w, amber_sink title, amber_window_facts* facts) {
  // The title is written even when facts is null. Width and height stay 0 while the window has no
  // GdkWindow yet.
  write_to(title, gtk_window_get_title(GTK_WINDOW(w->window)));
  if (facts == nullptr) return;
  *facts = {};
  GdkWindow* surface = gtk_widget_get_window(w->window);
  if (surface != nullptr) {
    facts->width = gdk_window_get_width(surface);
    facts->height = gdk_window_get_height(surface);
  }
  facts->visible = gtk_widget_get_visible(w->window) ? 1 : 0;
  facts->sandboxed = webkit_web_context_get_sandbox_enabled(w->context) ? 1 : 0;
  facts->refused_navigations = w->guard.refused;
  facts->page_terminations = w->terminations;
  facts->page_loads = w->loads;
}

void write_bridge_token(amber_window* w, amber_sink token) { write_to(token, w->token); }

int sample_pixel(amber_window* w, int x, int y, unsigned* rgb) {
  GdkWindow* surface = gtk_widget_get_window(w->window);
  if (surface == nullptr || rgb == nullptr) return 1;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(surface, x, y, 1, 1);
  if (pixbuf == nullptr) return 1;
  // Packed as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456.
  const guchar* pixel = gdk_pixbuf_read_pixels(pixbuf);
  *rgb = (static_cast<unsigned>(pixel[0]) << 16) | (static_cast<unsigned>(pixel[1]) << 8) |
         static_cast<unsigned>(pixel[2]);
  g_object_unref(pixbuf);
  return 0;
}

// Goes the way of the window manager's close button. GTK delivers the request from the loop, so
// the loop must be iterated afterwards for it to take effect.
void request_close(amber_window* w) { gtk_window_close(GTK_WINDOW(w->window)); }

// Sends one write per row, top to bottom, each of width * 3 bytes in RGB order. The size is stored
// only on success, after the pixels.
int capture_window(amber_window* w, amber_sink pixels, int* width, int* height) {
  GdkWindow* surface = gtk_widget_get_window(w->window);
  if (surface == nullptr) return 1;
  const int columns = gdk_window_get_width(surface);
  const int rows = gdk_window_get_height(surface);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(surface, 0, 0, columns, rows);
  if (pixbuf == nullptr) return 1;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  std::string row(static_cast<std::size_t>(columns) * 3, '\0');
  for (int y = 0; y < rows; ++y) {
    // Rows are stepped by stride, which can include padding, and pixels by channels, which drops
    // any alpha: with 4 channels, pixel 2 is read from byte 8 and stored at byte 6.
    const guchar* source = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < columns; ++x) {
      for (int c = 0; c < 3; ++c) {
        row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)] =
            static_cast<char>(source[static_cast<std::ptrdiff_t>(x) * channels + c]);
      }
    }
    write_to(pixels, row);
  }
  g_object_unref(pixbuf);
  if (width != nullptr) *width = columns;
  if (height != nullptr) *height = rows;
  return 0;
}

void describe_dialog(amber_window* w, amber_sink title, amber_sink text, amber_dialog_facts* facts) {
  describe_page_dialog(w->dialog, title, text, facts);
}

int await_dialog(amber_window* w, unsigned milliseconds) {
  bool elapsed = false;
  const guint limit = g_timeout_add(milliseconds, set_flag, &elapsed);
  while (!w->dialog.showing() && !elapsed) g_main_context_iteration(nullptr, TRUE);
  // An unfired timer still points at the local flag and must go before returning; a fired one has
  // already removed itself.
  if (!elapsed) g_source_remove(limit);
  return w->dialog.showing() ? 1 : 0;
}

void set_copy_lifetime(amber_window* w, unsigned milliseconds) { w->dialog.clipboard().set_lifetime(milliseconds); }

// Filled by position, so the order must match the fields of amber_window_testing.
const amber_window_testing TESTING = {
    evaluate_in_page, iterate_loop,   describe_window, write_bridge_token, sample_pixel,
    request_close,    capture_window, describe_dialog, await_dialog,       set_copy_lifetime,
};

}  // namespace

const amber_window_testing* testing_table() noexcept { return &TESTING; }

}  // namespace amberlocker::gtk
