/*
 * A library that tests preload (LD_PRELOAD) into a program, to see from outside which timers one of
 * its libraries arms: every g_timeout_add* call made from the library whose file name is
 * AMBER_TIMER_OBJECT appends one line "<interval in ms> <callback>" to the file AMBER_TIMER_TRACE,
 * the callback as its offset in that library in hexadecimal (what `nm` shows as its value), so that
 * a test tells which function the timer runs. Every call goes on to GLib unchanged. The program's own
 * children do not inherit the library.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

__attribute__((constructor)) static void keep_to_this_process(void) { unsetenv("LD_PRELOAD"); }

static int from_traced_object(const void* caller) {
  const char* wanted = getenv("AMBER_TIMER_OBJECT");
  Dl_info info;
  if (wanted == NULL || dladdr(caller, &info) == 0 || info.dli_fname == NULL) return 0;
  const char* slash = strrchr(info.dli_fname, '/');
  return strcmp(slash != NULL ? slash + 1 : info.dli_fname, wanted) == 0;
}

static void trace(const void* caller, guint interval_ms, GSourceFunc function) {
  const char* file = getenv("AMBER_TIMER_TRACE");
  if (file == NULL || !from_traced_object(caller)) return;
  void* address = NULL;
  memcpy(&address, &function, sizeof address);
  Dl_info info;
  if (dladdr(address, &info) == 0) return;
  char line[64];
  const int n = snprintf(line, sizeof line, "%u %lx\n", interval_ms,
                         (unsigned long)((uintptr_t)address - (uintptr_t)info.dli_fbase));
  if (n <= 0 || (size_t)n >= sizeof line) return;
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)syscall(SYS_write, fd, line, (size_t)n);
  (void)syscall(SYS_close, fd);
}

/* GLib as the program loaded it (with the library that arms the timers, after this one). */
static void* glib(void) {
  static void* handle = NULL;
  if (handle == NULL) handle = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (handle == NULL) handle = dlopen("libglib-2.0.so.0", RTLD_NOW);
  return handle;
}

#define NEXT(name, type)                  \
  static type next_##name(void) {         \
    static type next = NULL;              \
    if (next == NULL) {                   \
      void* found = dlsym(glib(), #name); \
      memcpy(&next, &found, sizeof next); \
    }                                     \
    return next;                          \
  }

typedef guint (*timeout_add_fn)(guint, GSourceFunc, gpointer);
typedef guint (*timeout_add_full_fn)(gint, guint, GSourceFunc, gpointer, GDestroyNotify);
NEXT(g_timeout_add, timeout_add_fn)
NEXT(g_timeout_add_full, timeout_add_full_fn)
NEXT(g_timeout_add_seconds, timeout_add_fn)
NEXT(g_timeout_add_seconds_full, timeout_add_full_fn)

guint g_timeout_add(guint interval, GSourceFunc function, gpointer data) {
  trace(__builtin_return_address(0), interval, function);
  return next_g_timeout_add()(interval, function, data);
}

guint g_timeout_add_full(gint priority, guint interval, GSourceFunc function, gpointer data, GDestroyNotify notify) {
  trace(__builtin_return_address(0), interval, function);
  return next_g_timeout_add_full()(priority, interval, function, data, notify);
}

guint g_timeout_add_seconds(guint interval, GSourceFunc function, gpointer data) {
  trace(__builtin_return_address(0), interval * 1000U, function);
  return next_g_timeout_add_seconds()(interval, function, data);
}

guint g_timeout_add_seconds_full(gint priority, guint interval, GSourceFunc function, gpointer data,
                                 GDestroyNotify notify) {
  trace(__builtin_return_address(0), interval * 1000U, function);
  return next_g_timeout_add_seconds_full()(priority, interval, function, data, notify);
}
