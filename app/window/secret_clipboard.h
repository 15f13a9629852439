#pragma once
// What the page's message dialog copies, which can be the wallet's seed. It goes on the clipboard
// and on the primary selection (middle-click pasting), offered as text and with the target
// "x-kde-passwordManagerHint" holding "secret", which clipboard managers and password managers
// honour by keeping no history of it. It stays there for COPY_LIFETIME_MS at most: then each
// selection that still holds it (that no other program or copy has taken since) is emptied, and so
// is every selection that holds it when the window closes. It is never handed to a clipboard
// manager to keep after the program ends. The plugin's copy of the text is wiped once no selection
// holds it; the copies that the toolkit and the pasting programs make are theirs.
//
// What is selected in a label (the message's text) is on the primary selection on the same terms:
// the label offers its selection there itself, as any selected text is; hold_selection() puts the
// dialog's own offer in its place (the same text, with the hint), for COPY_LIFETIME_MS from the
// last change of the selection. The selection then leaves the primary selection when its time is
// up, when the label goes, and when another program takes that selection; the label itself keeps
// it, and nothing of it is copied until a program asks.
#include <gtk/gtk.h>

#include <string>

namespace amberlocker::gtk {

// How long a copied text stays on the clipboard.
inline constexpr guint COPY_LIFETIME_MS = 30000;

class SecretClipboard {
 public:
  SecretClipboard() = default;
  SecretClipboard(const SecretClipboard&) = delete;
  SecretClipboard& operator=(const SecretClipboard&) = delete;
  ~SecretClipboard() {
    clear();
    if (selection_expiry_ != 0) g_source_remove(selection_expiry_);
  }

  // Puts `text` on the clipboard and the primary selection of `display`, in place of what the
  // dialog copied before, for COPY_LIFETIME_MS from now.
  void copy(GdkDisplay* display, std::string text);
  // Empties each selection that still holds the copied text.
  void clear();

  // Called after each change of what `label` has selected, and after each event that may have made
  // the label offer its selection again: while the label offers a selection on the primary
  // selection, replaces that offer with the dialog's, for COPY_LIFETIME_MS from the last change of
  // what is selected.
  void hold_selection(GtkLabel* label);
  // Before `label` goes: stops counting its selection's time. Its selection leaves the primary
  // selection as the label goes.
  void release_selection(GtkLabel* label);

  // The lifetime of the next copies.
  guint lifetime() const { return lifetime_ms_; }

  // For tests (amber_window_testing.set_copy_lifetime): the lifetime of the next copies, and of
  // what is on the clipboard now, counted from now.
  void set_lifetime(guint milliseconds) {
    lifetime_ms_ = milliseconds;
    if (expiry_ != 0) {
      g_source_remove(expiry_);
      expiry_ = g_timeout_add(lifetime_ms_, on_expired, this);
    }
    if (selection_expiry_ != 0) {
      g_source_remove(selection_expiry_);
      selection_expiry_ = g_timeout_add(lifetime_ms_, on_selection_expired, this);
    }
  }

 private:
  enum Selection { CLIPBOARD, PRIMARY, SELECTIONS };

  static void on_get(GtkClipboard* clipboard, GtkSelectionData* data, guint info, gpointer self);
  static void on_lost(GtkClipboard* clipboard, gpointer self);
  static gboolean on_expired(gpointer self);
  static void on_get_selection(GtkClipboard* clipboard, GtkSelectionData* data, guint info, gpointer label);
  static void on_selection_lost(GtkClipboard* clipboard, gpointer label);
  static gboolean on_selection_expired(gpointer self);
  void forget_if_unheld();

  GtkClipboard* clipboards_[SELECTIONS] = {nullptr, nullptr};
  bool held_[SELECTIONS] = {false, false};
  std::string text_;  // can hold the seed; wiped once no selection holds it
  guint expiry_ = 0;
  guint lifetime_ms_ = COPY_LIFETIME_MS;

  GtkLabel* selecting_ = nullptr;  // the label whose selection is counted
  gint selected_from_ = 0;         // and what it had selected, in characters
  gint selected_to_ = 0;
  guint selection_expiry_ = 0;
};

}  // namespace amberlocker::gtk
