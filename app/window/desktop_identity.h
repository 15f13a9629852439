#pragma once
// The program's identity on the desktop. The desktop entry, the icon and the metainfo are installed
// under the application id; the toolkit is given the same id as the program's name and class, so
// that the window's class (WM_CLASS on X11, the app id on Wayland) is the desktop entry's
// StartupWMClass and its file name, and a desktop ties the running window to its menu entry. The
// window's icon is the installed one, found through the icon theme, else the same picture built
// into the plugin (a program run from its build folder has nothing installed).
#include <gtk/gtk.h>

namespace amberlocker::gtk {

inline constexpr const char* APPLICATION_ID = "io.amberlocker.AmberLocker";

// Before the toolkit starts: the program's name becomes the application id.
void name_the_program();

// Once the toolkit has started (which makes the class from the name, capitalised): the program's
// class becomes the application id too, and every window of the program, the page's message
// dialog included, shows the program's icon.
void present_the_program();

}  // namespace amberlocker::gtk
