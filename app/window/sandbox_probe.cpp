/*
 * Finds out whether bubblewrap can start a process here by running it once on the command true and
 * keeping the outcome for the life of the process.
 */
#include "app/window/sandbox_probe.h"

#include <glib.h>

namespace amberlocker::gtk {
namespace {

// Where the web view component looks for bubblewrap.
constexpr const char* BWRAP = "/usr/bin/bwrap";

bool try_bubblewrap() {
  if (!g_file_test(BWRAP, G_FILE_TEST_IS_EXECUTABLE)) return false;
  const gchar* argv[] = {BWRAP,           "--ro-bind",         "/",  "/",    "--unshare-pid", "--unshare-uts",
                         "--unshare-net", "--die-with-parent", "--", "true", nullptr};
  gint wait_status = 0;
  GError* error = nullptr;
  const gboolean spawned =
      g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                   nullptr, nullptr, &wait_status, &error);
  if (!spawned) {
    g_clear_error(&error);
    return false;
  }
  // The spawn itself succeeds even when bwrap then fails to create a namespace, so its exit status
  // decides: only zero counts as usable.
  const gboolean succeeded = g_spawn_check_wait_status(wait_status, &error);
  g_clear_error(&error);
  return succeeded != FALSE;
}

}  // namespace

bool web_sandbox_usable() {
  static const bool usable = try_bubblewrap();
  return usable;
}

}  // namespace amberlocker::gtk
