/* Asks the windows whose title is exactly argv[1] to close, as a window manager's close button
 * does: a WM_DELETE_WINDOW message. Exit status 0 when at least one window was asked. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

static int ask(Display* display, Window window, const char* title, Atom protocols, Atom delete_window) {
  int asked = 0;
  char* name = NULL;
  if (XFetchName(display, window, &name) && name != NULL) {
    if (strcmp(name, title) == 0) {
      XEvent event = {0};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = (long)delete_window;
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, window, False, NoEventMask, &event);
      asked = 1;
    }
    XFree(name);
  }
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) asked |= ask(display, children[i], title, protocols, delete_window);
    if (children) XFree(children);
  }
  return asked;
}

/* A window can vanish while the tree is walked (the toolkit makes and drops helper windows); asking
 * about it then raises an X error, which must not end this program as Xlib's default handler does. */
static int ignore_error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)fprintf(stderr, "usage: close-window <title>\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    (void)fprintf(stderr, "close-window: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(ignore_error);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const int asked = ask(display, DefaultRootWindow(display), argv[1], protocols, delete_window);
  XCloseDisplay(display);
  return asked ? 0 : 1;
}
