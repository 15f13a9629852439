#include "app/window/desktop_identity.h"

#include <array>

#include "app/window/icon_bytes.h"

namespace amberlocker::gtk {
namespace {

// The sizes in which the built-in picture is handed to the window manager, which picks one for
// each place it shows the icon (a title bar, a task switcher).
constexpr std::array<int, 5> ICON_SIZES = {16, 32, 48, 64, 128};

// The built-in SVG drawn at `size` pixels square; null when the toolkit cannot read SVG.
GdkPixbuf* built_in_icon(int size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (loader == nullptr) return nullptr;
  gdk_pixbuf_loader_set_size(loader, size, size);
  GdkPixbuf* picture = nullptr;
  const bool read = gdk_pixbuf_loader_write(loader, icon_bytes::DATA, icon_bytes::SIZE, nullptr) != 0;
  if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
    picture = gdk_pixbuf_loader_get_pixbuf(loader);
    if (picture != nullptr) g_object_ref(picture);
  }
  g_object_unref(loader);
  return picture;
}

}  // namespace

void name_the_program() { g_set_prgname(APPLICATION_ID); }

void present_the_program() {
  gdk_set_program_class(APPLICATION_ID);
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), APPLICATION_ID)) {
    gtk_window_set_default_icon_name(APPLICATION_ID);
    return;
  }
  GList* pictures = nullptr;
  for (const int size : ICON_SIZES) {
    if (GdkPixbuf* picture = built_in_icon(size)) pictures = g_list_append(pictures, picture);
  }
  if (pictures != nullptr) gtk_window_set_default_icon_list(pictures);
  g_list_free_full(pictures, g_object_unref);
}

}  // namespace amberlocker::gtk
