/*
 * Builds the locked-down web context and settings for the window's view, and hooks up the handlers
 * that turn down what the page may ask for. The context and settings are made first and the view
 * is built from them; guard_view then connects the signals, which has to happen before the
 * document is loaded. From there WebKit drives everything through callbacks on the view. The
 * navigation and new-window handlers share one NavigationGuard, in which the window's code
 * announces its own load and the handlers count refusals.
 */
#include "app/window/web_guard.h"

#include <exception>

#include "app/window/closed_proxy.h"

namespace amberlocker::gtk {
namespace {

// Finishes the request with an error instead of leaving it pending. The GError stays owned here,
// so it is freed after the call.
void answer_nothing(WebKitURISchemeRequest* request, gpointer) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not available");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// Every branch settles the decision with use or ignore and returns TRUE, which keeps WebKit's
// default handler from deciding again.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* guard = static_cast<NavigationGuard*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The permission is good for one load. With expecting_load set, a navigation to PAGE_URI
      // passes and clears it; a second one to the same address, such as a reload, is ignored and
      // raises refused to 1. A navigation elsewhere leaves the flag set, so the awaited load can
      // still pass.
      if (guard->expecting_load && is_page_uri(uri)) {
        guard->expecting_load = false;
        webkit_policy_decision_use(decision);
      } else {
        ++guard->refused;
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      ++guard->refused;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
      if (is_page_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // A decision type not handled above is refused too, without being counted.
    default:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
}

// Returning null tells WebKit that no view was made for the request.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
  ++static_cast<NavigationGuard*>(data)->refused;
  return nullptr;
}

gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean no_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

// Serves both "print" and "show-notification", whose second arguments differ in type, hence the
// plain pointer. TRUE stops the default action.
gboolean handled(WebKitWebView*, gpointer, gpointer) { return TRUE; }

}  // namespace

WebKitWebContext* make_guarded_context() {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  try {
    // This can throw before the caller has the context, so the reference is dropped here and the
    // exception passed on.
    send_network_to_a_closed_port(context);
  } catch (const std::exception&) {
    g_object_unref(context);
    throw;
  }
  webkit_web_context_register_uri_scheme(context, PAGE_SCHEME, answer_nothing, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), PAGE_SCHEME);
  g_signal_connect(context, "download-started", G_CALLBACK(refuse_download), nullptr);
  return context;
}

WebKitSettings* make_guarded_settings() {
  WebKitSettings* settings = webkit_settings_new();
#ifdef AMBER_DEVELOPER_TOOLS
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  return settings;
}

// Both handlers that take `guard` keep the bare pointer, so they see expecting_load as it stands
// when the signal fires.
void guard_view(WebKitWebView* view, NavigationGuard* guard) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), guard);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), guard);
  g_signal_connect(view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(deny_permission), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(no_file_chooser), nullptr);
  g_signal_connect(view, "print", G_CALLBACK(handled), nullptr);
  g_signal_connect(view, "show-notification", G_CALLBACK(handled), nullptr);
  // Nothing can be dropped onto the page: a dropped file would otherwise be opened as a document.
  gtk_drag_dest_unset(GTK_WIDGET(view));
}

}  // namespace amberlocker::gtk
