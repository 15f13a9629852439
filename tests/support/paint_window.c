/* Paints the whole of the window with id argv[1] (a number, as xdotool prints it) in the colour
 * argv[2] ("rrggbb"), its subwindows included, straight on the display and without telling its
 * client: the window then shows what it would show had its drawing been lost, until its client
 * draws it again. Exit status 0 when painted. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    (void)fprintf(stderr, "usage: paint-window <window id> <rrggbb>\n");
    return 2;
  }
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  const unsigned long rgb = strtoul(argv[2], NULL, 16);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    (void)fprintf(stderr, "paint-window: cannot open display\n");
    return 2;
  }
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) {
    (void)fprintf(stderr, "paint-window: no window %s\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  XColor colour = {0};
  colour.red = (unsigned short)(((rgb >> 16) & 0xff) * 257);
  colour.green = (unsigned short)(((rgb >> 8) & 0xff) * 257);
  colour.blue = (unsigned short)((rgb & 0xff) * 257);
  colour.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(display, attributes.colormap, &colour);
  XGCValues values = {0};
  values.foreground = colour.pixel;
  values.subwindow_mode = IncludeInferiors;
  GC gc = XCreateGC(display, window, GCForeground | GCSubwindowMode, &values);
  XFillRectangle(display, window, gc, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height);
  XSync(display, False);
  XFreeGC(display, gc);
  XCloseDisplay(display);
  return 0;
}
