#include "app/window/secret_clipboard.h"

#include "app/window/wipe_text.h"

namespace amberlocker::gtk {
namespace {

enum TargetKind : guint { TEXT_TARGET, HINT_TARGET };

constexpr const char* PASSWORD_MANAGER_HINT = "x-kde-passwordManagerHint";
constexpr char SECRET[] = "secret";

}  // namespace

void SecretClipboard::copy(GdkDisplay* display, std::string text) {
  clear();
  text_ = std::move(text);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, TEXT_TARGET);
  gtk_target_list_add(list, gdk_atom_intern_static_string(PASSWORD_MANAGER_HINT), 0, HINT_TARGET);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  const GdkAtom atoms[SELECTIONS] = {GDK_SELECTION_CLIPBOARD, GDK_SELECTION_PRIMARY};
  for (int s = CLIPBOARD; s < SELECTIONS; ++s) {
    clipboards_[s] = gtk_clipboard_get_for_display(display, atoms[s]);
    held_[s] =
        gtk_clipboard_set_with_data(clipboards_[s], targets, static_cast<guint>(count), on_get, on_lost, this) != 0;
  }
  gtk_target_table_free(targets, count);
  if (held_[CLIPBOARD] || held_[PRIMARY]) {
    expiry_ = g_timeout_add(lifetime_ms_, on_expired, this);
  } else {
    forget_if_unheld();
  }
}

void SecretClipboard::clear() {
  for (int s = CLIPBOARD; s < SELECTIONS; ++s) {
    // Emptying a selection that we still own calls on_lost, which forgets it.
    if (held_[s]) gtk_clipboard_clear(clipboards_[s]);
    held_[s] = false;
  }
  for (GtkClipboard* clipboard : clipboards_) {
    if (clipboard != nullptr) gdk_display_flush(gtk_clipboard_get_display(clipboard));
  }
  forget_if_unheld();
}

void SecretClipboard::on_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer self) {
  auto* s = static_cast<SecretClipboard*>(self);
  if (info == HINT_TARGET) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(SECRET),
                           sizeof SECRET - 1);
  } else {
    gtk_selection_data_set_text(data, s->text_.c_str(), static_cast<gint>(s->text_.size()));
  }
}

// Another program, or a later copy, took the selection: it no longer holds our text.
void SecretClipboard::on_lost(GtkClipboard* clipboard, gpointer self) {
  auto* s = static_cast<SecretClipboard*>(self);
  for (int i = CLIPBOARD; i < SELECTIONS; ++i) {
    if (s->clipboards_[i] == clipboard) s->held_[i] = false;
  }
  s->forget_if_unheld();
}

gboolean SecretClipboard::on_expired(gpointer self) {
  auto* s = static_cast<SecretClipboard*>(self);
  s->expiry_ = 0;
  s->clear();
  return G_SOURCE_REMOVE;
}

void SecretClipboard::forget_if_unheld() {
  if (held_[CLIPBOARD] || held_[PRIMARY]) return;
  if (expiry_ != 0) g_source_remove(expiry_);
  expiry_ = 0;
  wipe(text_);
}

}  // namespace amberlocker::gtk
