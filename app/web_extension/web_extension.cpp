// The web process extension of the window (see CMakeLists.txt). WebKit calls its one entry point in
// each new web process of the window's context, before any page of that process exists. The page
// holds the password as it is typed and the seed that it shows, so, in this order:
//  - the process is made non-dumpable: it writes no core dump, and no other process of the same
//    user can open its /proc/<pid>/mem, read it with process_vm_readv or trace it;
//  - a process that is traced already (something attached between its start and this point, and
//    would keep reading it) ends here, and so does one that runs in a user namespace other than the
//    window's (in a namespace that the user owns, the user's other processes hold every capability,
//    the one to read its memory included): the window reports the page's end;
//  - it takes no new privileges and is confined: in the file system (file_confinement.h) and in the
//    calls it may make (call_filter.h). What the kernel could not confine is said in one line on
//    standard error;
//  - every page of the process refuses every request but the one for its own document, whose
//    address the window hands over in the initialisation data: no fetch, image, style sheet, frame
//    or redirect leaves the page, whatever address it names.
// The initialisation data is a pair of texts: the page's address and the window's user namespace
// (the link /proc/self/ns/user of the window's process). When it is not, nothing is allowed at all.
#include <sys/prctl.h>
#include <unistd.h>

#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/web_extension/call_filter.h"
#include "app/web_extension/file_confinement.h"

namespace {

// The address of the page's own document; empty: none is allowed. Set once, in initialisation.
std::string page_uri;

void say(const std::string& text) { std::fprintf(stderr, "amberlocker web extension: %s\n", text.c_str()); }

[[noreturn]] void end_page(const std::string& why) {
  say(why + "; the page is not shown");
  std::_Exit(EXIT_FAILURE);
}

// The process that traces this one, from /proc/self/status; 0 for none.
long tracer() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10);
  }
  return 0;
}

std::string own_user_namespace() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/ns/user", error).string();
}

gboolean refuse_foreign_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  const bool own_document = redirected == nullptr && uri != nullptr && !page_uri.empty() && page_uri == uri;
  return own_document ? FALSE : TRUE;  // TRUE cancels the request
}

void guard_page(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(refuse_foreign_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) std::perror("amberlocker web extension: PR_SET_DUMPABLE");
#ifndef AMBER_DEBUG_BUILD
  if (const long pid = tracer(); pid != 0) end_page("the page's process is traced by process " + std::to_string(pid));
#endif
  auto* value = const_cast<GVariant*>(data);
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE("(ss)"))) {
    const gchar* uri = nullptr;
    const gchar* window_namespace = nullptr;
    g_variant_get(value, "(&s&s)", &uri, &window_namespace);
    const std::string own = own_user_namespace();
    if (own != window_namespace) {
      end_page("the page's process runs in the user namespace " + own + ", not the window's (" + window_namespace +
               "), where other programs of this user could read its memory");
    }
    page_uri = uri;
  }

  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) std::perror("amberlocker web extension: PR_SET_NO_NEW_PRIVS");
  std::string open;
  for (const std::string& gap : amberlocker::web_extension::confine_files()) open += (open.empty() ? "" : "; ") + gap;
  if (!open.empty()) say("this kernel leaves the page's process open to " + open);
  if (const auto failure = amberlocker::web_extension::filter_calls()) say(*failure);

  g_signal_connect(extension, "page-created", G_CALLBACK(guard_page), nullptr);
}
