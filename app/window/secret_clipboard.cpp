#include "app/window/secret_clipboard.h"

#include "app/window/wipe_text.h"

namespace amberlocker::gtk {
namespace {

enum TargetKind : guint { TEXT_TARGET, HINT_TARGET };

constexpr const char* PASSWORD_MANAGER_HINT = "x-kde-passwordManagerHint";
constexpr char SECRET[] = "secret";

// The text targets and the password managers' hint.
GtkTargetEntry* secret_targets(gint* count) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, TEXT_TARGET);
  gtk_target_list_add(list, gdk_atom_intern_static_string(PASSWORD_MANAGER_HINT), 0, HINT_TARGET);
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, count);
  gtk_target_list_unref(list);
  return targets;
}

void set_hint(GtkSelectionData* data) {
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(SECRET),
                         sizeof SECRET - 1);
}

}  // namespace

void SecretClipboard::copy(GdkDisplay* display, std::string text) {
  clear();
  text_ = std::move(text);
  gint count = 0;
  GtkTargetEntry* targets = secret_targets(&count);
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
    set_hint(data);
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

// The label offers its selection on the primary selection as that selection's owner. Offering it
// again with the label as the owner changes only what is offered and how: the toolkit then does
// not tell the label that it lost the selection (which would clear what it shows selected), and
// the label still empties the primary selection itself when its selection ends.
void SecretClipboard::hold_selection(GtkLabel* label) {
  GtkClipboard* primary = gtk_widget_get_clipboard(GTK_WIDGET(label), GDK_SELECTION_PRIMARY);
  gint start = 0, end = 0;
  const bool selected = gtk_label_get_selection_bounds(label, &start, &end) && start != end;
  if (!selected || gtk_clipboard_get_owner(primary) != G_OBJECT(label)) return;
  gint count = 0;
  GtkTargetEntry* targets = secret_targets(&count);
  gtk_clipboard_set_with_owner(primary, targets, static_cast<guint>(count), on_get_selection, on_selection_lost,
                               G_OBJECT(label));
  gtk_target_table_free(targets, count);
  // The time counts from the last change of what is selected: offering the same again starts
  // nothing anew.
  if (selecting_ == label && selection_expiry_ != 0 && start == selected_from_ && end == selected_to_) return;
  selecting_ = label;
  selected_from_ = start;
  selected_to_ = end;
  if (selection_expiry_ != 0) g_source_remove(selection_expiry_);
  selection_expiry_ = g_timeout_add(lifetime_ms_, on_selection_expired, this);
}

void SecretClipboard::release_selection(GtkLabel* label) {
  if (selecting_ != label) return;
  selecting_ = nullptr;
  if (selection_expiry_ != 0) g_source_remove(selection_expiry_);
  selection_expiry_ = 0;
}

// Serves what the label has selected now.
void SecretClipboard::on_get_selection(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  if (info == HINT_TARGET) {
    set_hint(data);
    return;
  }
  GtkLabel* label = GTK_LABEL(owner);
  gint start = 0, end = 0;
  if (!gtk_label_get_selection_bounds(label, &start, &end) || start == end) return;
  const char* text = gtk_label_get_text(label);
  std::string selected(g_utf8_offset_to_pointer(text, start), g_utf8_offset_to_pointer(text, end));
  gtk_selection_data_set_text(data, selected.c_str(), static_cast<gint>(selected.size()));
  wipe(selected);
}

// Another program took the primary selection, the label's selection ended or the label goes
// (then it is being destroyed: nothing of it may be touched). The label keeps what it shows
// selected.
void SecretClipboard::on_selection_lost(GtkClipboard*, gpointer) {}

// The selection's time is up: it leaves the primary selection, and the label shows it no longer.
gboolean SecretClipboard::on_selection_expired(gpointer self) {
  auto* s = static_cast<SecretClipboard*>(self);
  s->selection_expiry_ = 0;
  GtkLabel* label = s->selecting_;
  s->selecting_ = nullptr;
  if (label == nullptr) return G_SOURCE_REMOVE;
  GtkClipboard* primary = gtk_widget_get_clipboard(GTK_WIDGET(label), GDK_SELECTION_PRIMARY);
  if (gtk_clipboard_get_owner(primary) == G_OBJECT(label)) {
    gtk_clipboard_clear(primary);
    gdk_display_flush(gtk_clipboard_get_display(primary));
  }
  gint start = 0, end = 0;
  if (gtk_label_get_selection_bounds(label, &start, &end)) gtk_label_select_region(label, end, end);
  return G_SOURCE_REMOVE;
}

void SecretClipboard::forget_if_unheld() {
  if (held_[CLIPBOARD] || held_[PRIMARY]) return;
  if (expiry_ != 0) g_source_remove(expiry_);
  expiry_ = 0;
  wipe(text_);
}

}  // namespace amberlocker::gtk
