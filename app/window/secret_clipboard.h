#pragma once
// What the page's message dialog copies, which can be the wallet's seed. It goes on the clipboard
// and on the primary selection (middle-click pasting), offered as text and with the target
// "x-kde-passwordManagerHint" holding "secret", which clipboard managers and password managers
// honour by keeping no history of it. It stays there for COPY_LIFETIME_MS at most: then each
// selection that still holds it (that no other program or copy has taken since) is emptied, and so
// is every selection that holds it when the window closes. It is never handed to a clipboard
// manager to keep after the program ends. The plugin's copy of the text is wiped once no selection
// holds it; the copies that the toolkit and the pasting programs make are theirs.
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
  ~SecretClipboard() { clear(); }

  // Puts `text` on the clipboard and the primary selection of `display`, in place of what the
  // dialog copied before, for COPY_LIFETIME_MS from now.
  void copy(GdkDisplay* display, std::string text);
  // Empties each selection that still holds the copied text.
  void clear();

  // For tests (amber_window_testing.set_copy_lifetime): the lifetime of the next copies, and of
  // what is on the clipboard now, counted from now.
  void set_lifetime(guint milliseconds) {
    lifetime_ms_ = milliseconds;
    if (expiry_ == 0) return;
    g_source_remove(expiry_);
    expiry_ = g_timeout_add(lifetime_ms_, on_expired, this);
  }

 private:
  enum Selection { CLIPBOARD, PRIMARY, SELECTIONS };

  static void on_get(GtkClipboard* clipboard, GtkSelectionData* data, guint info, gpointer self);
  static void on_lost(GtkClipboard* clipboard, gpointer self);
  static gboolean on_expired(gpointer self);
  void forget_if_unheld();

  GtkClipboard* clipboards_[SELECTIONS] = {nullptr, nullptr};
  bool held_[SELECTIONS] = {false, false};
  std::string text_;  // can hold the seed; wiped once no selection holds it
  guint expiry_ = 0;
  guint lifetime_ms_ = COPY_LIFETIME_MS;
};

}  // namespace amberlocker::gtk
