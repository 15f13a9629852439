#pragma once
// The page's messages (its alert() calls) in a dialog of the window's own rather than the web
// view's built-in one, which cuts off a long run of characters without a mark and is titled with
// the page's address. The dialog is modal over the window and titled "AmberLocker"; its text wraps
// between words and, where a word does not fit, within it, and can be selected and copied. A
// message that reports a failure (message_kind.h) shows as an error.
//
// The dialog takes the message and lets the page's alert() return at once: the page's process
// never waits on the dialog, so it goes on drawing and answering the accessibility bus (a screen
// reader asks it where the focus went) while the message shows. Messages that arrive while one
// shows wait for it to close and then show one after the other, in the order the page sent them.
//
// A message opens only once the view has put on the screen what the page drew before it sent it:
// after a paint of the view that began after the page asked.
//
// A word of LONG_WORD_CHARACTERS or more without spaces (the seed, an address, a transaction id)
// is set in a monospace font whose 0 and O, 1, l and I differ (MONOSPACE_FONT), so that it can be
// written down, and the dialog then has a "_Copy" button (Alt+C) beside "OK" that copies that
// word alone. What the dialog copies, with that button or with Ctrl+C from its text, goes through
// the SecretClipboard: marked as a secret and emptied again after a while and when the window
// closes; the dialog then says so ("Copied" on the button for a moment, and a note of when the
// clipboard is cleared, which a screen reader announces). What is merely selected in the text
// goes on the primary selection the same way, and leaves it when the message closes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <string>

#include "app/window/secret_clipboard.h"

namespace amberlocker::gtk {

inline constexpr std::size_t LONG_WORD_CHARACTERS = 32;
inline constexpr const char* MONOSPACE_FONT = "DejaVu Sans Mono";
// How long the Copy button says "Copied".
inline constexpr guint COPIED_MOMENT_MS = 2000;

class PageDialog {
 public:
  PageDialog() = default;
  PageDialog(const PageDialog&) = delete;
  PageDialog& operator=(const PageDialog&) = delete;
  ~PageDialog() { detach(); }

  // Shows the alerts of `view` over `window`; both must stay alive until detach().
  void attach(GtkWindow* window, WebKitWebView* view);
  // Closes the message showing and drops those waiting, empties the selections that still hold
  // what the dialog copied, and lets go of the view and the window.
  void detach();
  // Closes the message showing and drops those waiting (their page has gone).
  void dismiss();

  // For tests (amber_window_testing; see page_dialog_facts.h).
  bool showing() const { return dialog_ != nullptr; }
  unsigned shown() const { return shown_; }
  GtkWidget* dialog() const { return dialog_; }
  GtkLabel* label() const { return label_; }
  GtkWindow* window() const { return window_; }
  GtkWidget* copy_button() const { return copy_button_; }
  GtkLabel* note() const { return note_; }
  bool reports_failure() const { return failure_; }
  // The long word of the message showing, in bytes of its text; a length of 0 when it has none.
  std::size_t word_start() const { return word_start_; }
  std::size_t word_bytes() const { return word_bytes_; }
  SecretClipboard& clipboard() { return clipboard_; }

 private:
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static gboolean on_view_drawn(GtkWidget* view, cairo_t* cr, gpointer self);
  static void on_after_paint(GdkFrameClock* clock, gpointer self);
  static gboolean on_wait_limit(gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);
  static gboolean on_key(GtkWidget* dialog, GdkEventKey* event, gpointer self);
  static gboolean on_mapped(GtkWidget* dialog, GdkEvent* event, gpointer self);
  static void on_label_copy(GtkLabel* label, gpointer self);
  static void on_selection_changed(GObject* label, GParamSpec* property, gpointer self);
  static void on_label_event(GtkWidget* label, GdkEvent* event, gpointer self);
  static gboolean on_copied_moment_over(gpointer self);

  void show_next();
  void wait_for_the_screen();
  void stop_waiting();
  void open();
  void close_message();
  void copy(std::string text);
  void copy_selection();
  void say_copied();

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::deque<std::string> waiting_;  // messages not yet shown; can hold the seed, wiped when dropped
  std::string text_;                 // the message showing or about to; wiped when it closes

  GdkFrameClock* clock_ = nullptr;  // while waiting for the view to reach the screen
  gulong after_paint_ = 0;
  guint wait_limit_ = 0;
  bool view_drawn_ = false;

  GtkWidget* dialog_ = nullptr;
  GtkLabel* label_ = nullptr;
  GtkWidget* ok_button_ = nullptr;
  GtkWidget* copy_button_ = nullptr;  // only when the message has a long word
  GtkLabel* note_ = nullptr;          // once something was copied
  guint copied_moment_ = 0;
  bool failure_ = false;
  std::size_t word_start_ = 0;
  std::size_t word_bytes_ = 0;
  unsigned shown_ = 0;

  SecretClipboard clipboard_;  // outlives the dialogs: a copy stays until it expires
};

}  // namespace amberlocker::gtk
