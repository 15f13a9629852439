// The web process extension of the window (see CMakeLists.txt). WebKit calls its one entry point in
// each new web process of the window's context, before any page of that process exists:
//  - the process is made non-dumpable (the page holds the password as it is typed and the seed it
//    shows): it writes no core dump, and other processes of the same user cannot open its
//    /proc/<pid>/mem; in its own user namespace (the sandbox) the user keeps the capability to
//    trace it (see docs/ARCHITECTURE.md, "Web view safety");
//  - every page of the process refuses every request but the one for its own document, whose
//    address the window hands over as the initialisation data: no fetch, image, style sheet,
//    frame or redirect leaves the page, whatever address it names.
// When the data is not the expected text, nothing is allowed at all.
#include <sys/prctl.h>

#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <string>

namespace {

// The address of the page's own document; empty: none is allowed. Set once, in initialisation.
std::string page_uri;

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
  auto* value = const_cast<GVariant*>(data);
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    page_uri = g_variant_get_string(value, nullptr);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(guard_page), nullptr);
}
