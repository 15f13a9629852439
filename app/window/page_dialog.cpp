#include "app/window/page_dialog.h"

#include <cstddef>
#include <string>

#include "app/plugin/text.h"
#include "app/window/message_kind.h"
#include "app/window/wipe_text.h"

namespace amberlocker::gtk {
namespace {

constexpr const char* DIALOG_TITLE = "AmberLocker";

// How long a message waits for the view to reach the screen at most: a window that is not being
// painted (unmapped meanwhile, say) must not keep its message from showing.
constexpr guint SCREEN_WAIT_LIMIT_MS = 2000;

// The response of the "_Copy" button, which copies the long word and leaves the dialog open.
constexpr gint COPY_RESPONSE = 1;

struct Word {
  std::size_t start = 0;
  std::size_t bytes = 0;
};

// The first word of at least LONG_WORD_CHARACTERS characters between white space in UTF-8 `text`;
// a length of 0 when there is none.
Word long_word(const std::string& text) {
  if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return {};
  const char* const begin = text.c_str();
  const char* const end = begin + text.size();
  const char* word = nullptr;
  std::size_t characters = 0;
  for (const char* at = begin;; at = g_utf8_next_char(at)) {
    const bool space = at >= end || g_unichar_isspace(g_utf8_get_char(at));
    if (!space) {
      if (word == nullptr) word = at;
      ++characters;
      continue;
    }
    if (word != nullptr && characters >= LONG_WORD_CHARACTERS) {
      return {static_cast<std::size_t>(word - begin), static_cast<std::size_t>(at - word)};
    }
    word = nullptr;
    characters = 0;
    if (at >= end) return {};
  }
}

// The label of a message dialog that shows its primary text.
GtkLabel* primary_label(GtkMessageDialog* dialog) {
  GtkWidget* area = gtk_message_dialog_get_message_area(dialog);
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  GtkLabel* label = children != nullptr && GTK_IS_LABEL(children->data) ? GTK_LABEL(children->data) : nullptr;
  g_list_free(children);
  return label;
}

}  // namespace

void PageDialog::attach(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect_after(view_, "draw", G_CALLBACK(on_view_drawn), this);
}

void PageDialog::detach() {
  dismiss();
  clipboard_.clear();
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
  view_ = nullptr;
  window_ = nullptr;
}

// The message is taken and the signal answered as handled without keeping the web view's dialog:
// the web view ends the page's alert() as this returns.
gboolean PageDialog::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto* d = static_cast<PageDialog*>(self);
  // Confirmations, prompts and the question before leaving are not used by the page: the web
  // view answers them as it always has.
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  const char* message = webkit_script_dialog_get_message(dialog);
  d->waiting_.emplace_back(message != nullptr ? message : "");
  if (d->dialog_ == nullptr && d->clock_ == nullptr && d->wait_limit_ == 0) d->show_next();
  return TRUE;
}

void PageDialog::show_next() {
  if (waiting_.empty()) return;
  text_ = std::move(waiting_.front());
  waiting_.pop_front();
  wait_for_the_screen();
}

// The page sent what it drew before it called alert() ahead of the call itself, so a paint of the
// view that begins now puts it all on the screen. The view is asked to paint in case it has
// nothing new: then that paint shows what is already there.
void PageDialog::wait_for_the_screen() {
  GdkFrameClock* clock =
      gtk_widget_is_drawable(GTK_WIDGET(view_)) ? gtk_widget_get_frame_clock(GTK_WIDGET(view_)) : nullptr;
  if (clock == nullptr) {
    open();
    return;
  }
  clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
  view_drawn_ = false;
  after_paint_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(on_after_paint), this);
  wait_limit_ = g_timeout_add(SCREEN_WAIT_LIMIT_MS, on_wait_limit, this);
  gtk_widget_queue_draw(GTK_WIDGET(view_));
}

gboolean PageDialog::on_view_drawn(GtkWidget*, cairo_t*, gpointer self) {
  auto* d = static_cast<PageDialog*>(self);
  if (d->clock_ != nullptr) d->view_drawn_ = true;
  return FALSE;
}

// After the paint phase of a frame in which the view drew: the window's drawing has been handed to
// the display server, and syncing with it makes sure that it is on the screen.
void PageDialog::on_after_paint(GdkFrameClock*, gpointer self) {
  auto* d = static_cast<PageDialog*>(self);
  if (!d->view_drawn_) return;
  d->stop_waiting();
  gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(d->window_)));
  d->open();
}

gboolean PageDialog::on_wait_limit(gpointer self) {
  auto* d = static_cast<PageDialog*>(self);
  d->wait_limit_ = 0;
  d->stop_waiting();
  d->open();
  return G_SOURCE_REMOVE;
}

void PageDialog::stop_waiting() {
  if (wait_limit_ != 0) g_source_remove(wait_limit_);
  wait_limit_ = 0;
  if (clock_ != nullptr) {
    g_signal_handler_disconnect(clock_, after_paint_);
    g_object_unref(clock_);
  }
  clock_ = nullptr;
  after_paint_ = 0;
  view_drawn_ = false;
}

void PageDialog::open() {
  failure_ = amberlocker::gtk::reports_failure(text_);
  dialog_ =
      gtk_message_dialog_new(window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             failure_ ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", text_.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), DIALOG_TITLE);
  gtk_window_set_position(GTK_WINDOW(dialog_), GTK_WIN_POS_CENTER_ON_PARENT);
  const Word word = long_word(text_);
  word_start_ = word.start;
  word_bytes_ = word.bytes;
  if (word_bytes_ != 0) copy_button_ = gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Copy", COPY_RESPONSE);
  ok_button_ = gtk_dialog_add_button(GTK_DIALOG(dialog_), "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);
  label_ = primary_label(GTK_MESSAGE_DIALOG(dialog_));
  if (label_ != nullptr) {
    // A seed is one long word: it breaks wherever the line is full, and nothing of it is hidden.
    gtk_label_set_line_wrap(label_, TRUE);
    gtk_label_set_line_wrap_mode(label_, PANGO_WRAP_WORD_CHAR);
    gtk_label_set_ellipsize(label_, PANGO_ELLIPSIZE_NONE);
    gtk_label_set_selectable(label_, TRUE);
    // Nor does a hyphen appear where it breaks: it would read as part of the seed.
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    if (word_bytes_ != 0) {
      PangoAttribute* font = pango_attr_family_new(MONOSPACE_FONT);
      font->start_index = static_cast<guint>(word_start_);
      font->end_index = static_cast<guint>(word_start_ + word_bytes_);
      pango_attr_list_insert(attributes, font);
    }
    gtk_label_set_attributes(label_, attributes);
    pango_attr_list_unref(attributes);
    g_signal_connect(label_, "copy-clipboard", G_CALLBACK(on_label_copy), this);
    // Each change of the selection, and each event after which the label may have offered its
    // selection again, puts the selection back under the dialog's terms.
    g_signal_connect(label_, "notify::cursor-position", G_CALLBACK(on_selection_changed), this);
    g_signal_connect(label_, "notify::selection-bound", G_CALLBACK(on_selection_changed), this);
    g_signal_connect(label_, "event-after", G_CALLBACK(on_label_event), this);
  }
  g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
  g_signal_connect(dialog_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(dialog_, "map-event", G_CALLBACK(on_mapped), this);
  gtk_widget_show(dialog_);
  ++shown_;
}

// The keyboard goes to the dialog once it shows, also where no window manager hands it over, and
// in it to "OK", so that Return closes the dialog (the text selects nothing until asked).
gboolean PageDialog::on_mapped(GtkWidget* dialog, GdkEvent*, gpointer self) {
  auto* d = static_cast<PageDialog*>(self);
  gtk_window_present(GTK_WINDOW(dialog));
  if (d->ok_button_ != nullptr) gtk_widget_grab_focus(d->ok_button_);
  return FALSE;
}

// Return and Escape close the dialog as in any dialog (the focused "OK"; the dialog's own close
// key). Ctrl+A selects the whole text wherever the focus is, and Ctrl+C copies what is selected.
gboolean PageDialog::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* d = static_cast<PageDialog*>(self);
  const bool control = (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
  if (!control || d->label_ == nullptr) return FALSE;
  if (event->keyval == GDK_KEY_a || event->keyval == GDK_KEY_A) {
    gtk_widget_grab_focus(GTK_WIDGET(d->label_));
    gtk_label_select_region(d->label_, 0, -1);
    d->clipboard_.hold_selection(d->label_);
    return TRUE;
  }
  if (event->keyval == GDK_KEY_c || event->keyval == GDK_KEY_C) {
    d->copy_selection();
    return TRUE;
  }
  return FALSE;
}

// Ctrl+C, or Copy in the text's own menu: what is selected goes through the dialog's clipboard
// instead of the label's plain copy.
void PageDialog::on_label_copy(GtkLabel* label, gpointer self) {
  g_signal_stop_emission_by_name(label, "copy-clipboard");
  static_cast<PageDialog*>(self)->copy_selection();
}

void PageDialog::on_selection_changed(GObject* label, GParamSpec*, gpointer self) {
  static_cast<PageDialog*>(self)->clipboard_.hold_selection(GTK_LABEL(label));
}

// The events after which the label may have selected anew: a click, a key, and the pointer moved
// with a button held (a drag).
void PageDialog::on_label_event(GtkWidget* label, GdkEvent* event, gpointer self) {
  switch (event->type) {
    case GDK_MOTION_NOTIFY:
      if ((event->motion.state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) == 0) return;
      break;
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
      break;
    default:
      return;
  }
  static_cast<PageDialog*>(self)->clipboard_.hold_selection(GTK_LABEL(label));
}

void PageDialog::copy_selection() {
  gint start = 0, end = 0;
  if (!gtk_label_get_selection_bounds(label_, &start, &end) || start == end) return;
  const char* text = gtk_label_get_text(label_);
  const char* from = g_utf8_offset_to_pointer(text, start);
  const char* to = g_utf8_offset_to_pointer(text, end);
  copy(std::string(from, to));
}

void PageDialog::copy(std::string text) {
  clipboard_.copy(gtk_widget_get_display(dialog_), std::move(text));
  say_copied();
}

// "Copied" on the Copy button for a moment, and a note below the text of when the clipboard is
// cleared. The note is an info bar to a screen reader, which announces it as it shows, wherever
// the focus is (Alt+C leaves it on "OK"); it shows again on each copy.
void PageDialog::say_copied() {
  if (copy_button_ != nullptr) {
    gtk_button_set_label(GTK_BUTTON(copy_button_), "Copied");
    if (copied_moment_ != 0) g_source_remove(copied_moment_);
    copied_moment_ = g_timeout_add(COPIED_MOMENT_MS, on_copied_moment_over, this);
  }
  if (note_ == nullptr) {
    note_ = GTK_LABEL(gtk_label_new(nullptr));
    gtk_label_set_line_wrap(note_, TRUE);
    gtk_label_set_xalign(note_, 0);
    atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(note_)), ATK_ROLE_INFO_BAR);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog_));
    gtk_box_pack_start(GTK_BOX(area), GTK_WIDGET(note_), FALSE, FALSE, 0);
  }
  const guint seconds = (clipboard_.lifetime() + 999) / 1000;
  const std::string note =
      "Copied. The clipboard is cleared after " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.");
  gtk_widget_hide(GTK_WIDGET(note_));
  gtk_label_set_text(note_, note.c_str());
  gtk_widget_show(GTK_WIDGET(note_));
}

gboolean PageDialog::on_copied_moment_over(gpointer self) {
  auto* d = static_cast<PageDialog*>(self);
  d->copied_moment_ = 0;
  if (d->copy_button_ != nullptr) gtk_button_set_label(GTK_BUTTON(d->copy_button_), "_Copy");
  return G_SOURCE_REMOVE;
}

void PageDialog::on_response(GtkDialog*, gint response, gpointer self) {
  auto* d = static_cast<PageDialog*>(self);
  if (response == COPY_RESPONSE) {
    d->copy(d->text_.substr(d->word_start_, d->word_bytes_));
    return;
  }
  d->close_message();
  if (!d->waiting_.empty()) {
    d->show_next();
  } else if (d->window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(d->window_))) {
    gtk_window_present(d->window_);
  }
}

void PageDialog::close_message() {
  stop_waiting();
  if (copied_moment_ != 0) g_source_remove(copied_moment_);
  copied_moment_ = 0;
  if (dialog_ != nullptr) {
    g_signal_handlers_disconnect_by_data(dialog_, this);
    if (label_ != nullptr) {
      g_signal_handlers_disconnect_by_data(label_, this);
      // The label's selection leaves the primary selection as the label goes.
      clipboard_.release_selection(label_);
    }
    gtk_widget_destroy(dialog_);
  }
  dialog_ = nullptr;
  label_ = nullptr;
  ok_button_ = nullptr;
  copy_button_ = nullptr;
  note_ = nullptr;
  failure_ = false;
  word_start_ = 0;
  word_bytes_ = 0;
  wipe(text_);
}

void PageDialog::dismiss() {
  close_message();
  for (std::string& message : waiting_) wipe(message);
  waiting_.clear();
}

}  // namespace amberlocker::gtk
