#include "app/window/page_dialog.h"

#include "app/plugin/text.h"
#include "app/window/wipe_text.h"

namespace amberlocker::gtk {
namespace {

constexpr const char* DIALOG_TITLE = "AmberLocker";

// How long a message waits for the view to reach the screen at most: a window that is not being
// painted (unmapped meanwhile, say) must not leave the page waiting in alert() for good.
constexpr guint SCREEN_WAIT_LIMIT_MS = 2000;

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
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
  view_ = nullptr;
  window_ = nullptr;
}

gboolean PageDialog::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto* d = static_cast<PageDialog*>(self);
  // Confirmations, prompts and the question before leaving are not used by the page: the web
  // view answers them as it always has.
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT || d->pending_ != nullptr) {
    return FALSE;
  }
  d->pending_ = webkit_script_dialog_ref(dialog);
  const char* message = webkit_script_dialog_get_message(dialog);
  d->text_ = message != nullptr ? message : "";
  d->wait_for_the_screen();
  return TRUE;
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
  dialog_ =
      gtk_message_dialog_new(window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text_.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), DIALOG_TITLE);
  gtk_window_set_position(GTK_WINDOW(dialog_), GTK_WIN_POS_CENTER_ON_PARENT);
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
    gtk_label_set_attributes(label_, attributes);
    pango_attr_list_unref(attributes);
  }
  g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
  g_signal_connect(dialog_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(dialog_, "map-event", G_CALLBACK(on_mapped), this);
  gtk_widget_show(dialog_);
  ++shown_;
}

// The keyboard goes to the dialog once it shows, also where no window manager hands it over.
gboolean PageDialog::on_mapped(GtkWidget* dialog, GdkEvent*, gpointer) {
  gtk_window_present(GTK_WINDOW(dialog));
  return FALSE;
}

// Return and Escape close the dialog as in any dialog (the default button; the dialog's own close
// key). Ctrl+A selects the whole text wherever the focus is, so that Ctrl+C then copies it.
gboolean PageDialog::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* d = static_cast<PageDialog*>(self);
  const bool control = (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
  if (control && (event->keyval == GDK_KEY_a || event->keyval == GDK_KEY_A) && d->label_ != nullptr) {
    gtk_widget_grab_focus(GTK_WIDGET(d->label_));
    gtk_label_select_region(d->label_, 0, -1);
    return TRUE;
  }
  return FALSE;
}

void PageDialog::on_response(GtkDialog*, gint, gpointer self) {
  auto* d = static_cast<PageDialog*>(self);
  d->dismiss();
  if (d->window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(d->window_))) gtk_window_present(d->window_);
}

void PageDialog::dismiss() {
  stop_waiting();
  if (dialog_ != nullptr) {
    g_signal_handlers_disconnect_by_data(dialog_, this);
    gtk_widget_destroy(dialog_);
  }
  dialog_ = nullptr;
  label_ = nullptr;
  if (pending_ != nullptr) {
    webkit_script_dialog_close(pending_);
    webkit_script_dialog_unref(pending_);
  }
  pending_ = nullptr;
  wipe(text_);
  text_.clear();
}

}  // namespace amberlocker::gtk
