/*
 * Opens one GTK window around a web view, loads a fixed HTML document into it and passes the
 * page's bridge calls to the host's callbacks. Everything hangs on one amber_window, which the
 * signal handlers receive as their data pointer. Handlers don't end the event loop themselves:
 * they set closed or failed, and iterate_until sees the flag after the event that set it. The
 * order of use is open_window, then run_window or iterate_until, then close_window, which must
 * come last because it deletes the state.
 */
#include "app/window/gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/plugin/text.h"
#include "app/window/bridge_script.h"
#include "app/window/desktop_identity.h"
#include "app/window/option_list_style.h"
#include "app/window/page_dialog.h"
#include "app/window/request_filter.h"
#include "app/window/script_reply.h"
#include "app/window/view_accessible.h"
#include "app/window/view_settings.h"
#include "app/window/web_guard.h"
#include "app/window/web_process_guard.h"
#include "app/window/whole_redraw.h"
#include "app/window/window_state.h"
#include "app/window/wipe_text.h"
#include "app/window/zoom_keys.h"

namespace amberlocker::gtk {
namespace {

// The page's process may end this many times while the window is open; the next end is a failure.
constexpr unsigned MAX_PAGE_RESTARTS = 2;

void notice(amber_window* w, std::string_view text) {
  if (w->on_notice != nullptr) w->on_notice(w->host, text_of(text));
}

// Keeps only the first failure, so a later one can't replace the text that run_window reports.
// Nothing is torn down here; the loop stops at its next check of failed.
void fail(amber_window* w, std::string text) {
  if (w->failed) return;
  w->failed = true;
  w->failure = std::move(text);
}

// Loads the window's own document; the navigation policy lets exactly this load through.
void load_page(amber_window* w) {
  // Set before the load call so that the flag is already up when the policy is asked about this
  // load.
  w->guard.expecting_load = true;
  webkit_web_view_load_html(w->view, w->html.c_str(), PAGE_URI);
}

// Returning TRUE holds back GTK's default handling, which would destroy the widget while the loop
// and close_window still use it. Hiding it makes the window vanish at once for the user.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<amber_window*>(data);
  w->closed = true;
  gtk_widget_hide(widget);
  return TRUE;  // the window is destroyed by close_window, not here
}

// Clears *ok when the property isn't a string and never sets it back to true, so one flag can be
// carried through several reads.
std::string js_string_property(JSCValue* object, const char* name, bool* ok) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value != nullptr && jsc_value_is_string(value)) {
    gchar* raw = jsc_value_to_string(value);
    text = raw;
    wipe(raw, std::strlen(raw));  // the arguments can hold a password
    g_free(raw);
  } else {
    *ok = false;
  }
  if (value != nullptr) g_object_unref(value);
  return text;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* w = static_cast<amber_window*>(data);
  // Calls count only from the main frame of our own document: only the script injected there
  // knows the token, and the view must still show our document.
  bool ok = !w->closed && !w->failed && is_page_uri(webkit_web_view_get_uri(w->view)) && jsc_value_is_object(message);
  std::string token, name, arguments;
  // Each read depends on the one before: if "t" is not a string, "n" and "a" are not fetched at
  // all.
  if (ok) token = js_string_property(message, "t", &ok);
  if (ok) name = js_string_property(message, "n", &ok);
  if (ok) arguments = js_string_property(message, "a", &ok);
  // A window configured without on_call refuses every call here, even one with the right token.
  // TRUE tells WebKit that the message was handled, on refusal as well.
  if (!ok || token != w->token || w->on_call == nullptr) {
    webkit_script_message_reply_return_error_message(reply, "bridge call refused");
    return TRUE;
  }
  amber_reply* pending = make_reply(reply, jsc_value_get_context(message));
  w->on_call(w->host, text_of(name), text_of(arguments), pending);
  // Runs as soon as on_call returns, whether or not the reply has been given by then, so a host
  // that answers later through pending can't count on this buffer.
  wipe(arguments);
  return TRUE;
}

// Counts finished loads of the window's own document only; a reload after a crash raises the count
// again.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED && is_page_uri(webkit_web_view_get_uri(view))) {
    ++static_cast<amber_window*>(data)->loads;
  }
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "was stopped for using too much memory";
    default:
      return "was terminated";
  }
}

gboolean reload_after_termination(gpointer data) {
  auto* w = static_cast<amber_window*>(data);
  // The source ends with this call, so its id is cleared first; otherwise close_window would try
  // to remove a source that no longer exists.
  w->reload_source = 0;
  if (!w->closed && !w->failed) load_page(w);
  return G_SOURCE_REMOVE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<amber_window*>(data);
  ++w->terminations;
  w->dialog.dismiss();  // a message of the page that has gone
  const std::string what = std::string("the page's web process ") + termination_text(reason);
  // With a limit of 2, the first and second ends reload the page, and the third (3 > 2) fails the
  // window with "again (3 times)". The count covers the window's whole life: a successful reload
  // does not reset it.
  if (w->terminations > MAX_PAGE_RESTARTS) {
    fail(w, what + " again (" + std::to_string(w->terminations) + " times); giving up");
    return;
  }
  notice(w, what + "; reloading the page");
  // The reload waits for an idle turn of the loop instead of starting inside WebKit's termination
  // signal. The check on reload_source keeps a second end from queuing a second reload.
  if (w->reload_source == 0) w->reload_source = g_idle_add(reload_after_termination, w);
}

void apply_background(amber_window* w, std::string_view colour) {
  GdkRGBA rgba;
  const std::string text(colour);
  // An empty or unreadable colour leaves the defaults in place. The parse also comes before the
  // text is pasted into the CSS rule below, so only something GDK accepts as a colour gets there.
  if (text.empty() || !gdk_rgba_parse(&rgba, text.c_str())) return;
  webkit_web_view_set_background_color(w->view, &rgba);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: " + text + "; }";
  if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);
}

amber_window* open_checked(const amber_window_config& config, amber_sink failure) {
  name_the_program();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    write_to(failure, std::string("cannot open display") +
                          (display != nullptr && *display != '\0' ? std::string(": ") + display : ""));
    return nullptr;
  }
  // The page is dark; what the toolkit draws for it (the coin selector's list, the message
  // dialog) takes the dark variant of the desktop's theme too.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  present_the_program();
  style_option_lists();
  const std::string_view html = view_of(config.html);
  // The document is later handed to WebKit as a C string, which would end at the first NUL and
  // silently show a truncated page.
  if (html.find('\0') != std::string_view::npos) {
    write_to(failure, "the page document contains a NUL character");
    return nullptr;
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < config.operation_count; ++i) {
    names.emplace_back(view_of(config.operation_names[i]));
  }

  std::string token = make_bridge_token();             // may throw: before anything is made
  WebKitWebContext* context = make_guarded_context();  // may throw too

  auto* w = new amber_window;
  w->title = view_of(config.title);
  w->html = html;
  w->token = std::move(token);
  w->host = config.host;
  w->on_call = config.on_call;
  w->on_notice = config.on_notice;

  w->context = context;
  // From here on the host may get notices before open_window has returned, so its on_notice must
  // not rely on having the window pointer yet.
  if (const auto unguarded = guard_web_process(w->context)) notice(w, *unguarded);
  w->content = webkit_user_content_manager_new();
  if (const auto unfiltered = filter_outside_requests(w->content)) notice(w, *unfiltered);
  WebKitUserScript* script =
      webkit_user_script_new(make_bridge_script(w->token, names).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, script);
  webkit_user_script_unref(script);
  const std::string signal = std::string("script-message-with-reply-received::") + BRIDGE_HANDLER_NAME;
  // Connected before the handler is registered, so no message can arrive with nobody listening.
  g_signal_connect(w->content, signal.c_str(), G_CALLBACK(on_script_message), w);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, BRIDGE_HANDLER_NAME, nullptr);

  WebKitSettings* settings = make_view_settings();
  // The context and the content manager can only be given at construction, which is why both are
  // fully prepared before the view is made.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", w->context, "user-content-manager",
                                         w->content, "settings", settings, nullptr));
  g_object_unref(settings);
  guard_view(w->view, &w->guard);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Takes a reference of our own, so the pointer stays valid through gtk_widget_destroy until
  // close_window drops it. The view gets no such reference: the window, as its container, owns it.
  g_object_ref_sink(w->window);
  gtk_window_set_title(GTK_WINDOW(w->window), w->title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(w->window), config.resizable != 0);
  apply_background(w, view_of(config.background));
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
  w->dialog.attach(GTK_WINDOW(w->window), w->view);
  enable_zoom(w->window, w->view);
  keep_whole_view_drawn(w->window, w->view);
  report_focus_from_the_page(w->view);

  // Comes after the guards, the script and the signal handlers are in place, so the first load
  // already passes through all of them.
  load_page(w);
  gtk_widget_show_all(w->window);
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
  return w;
}

}  // namespace

// Blocks between events and rereads *done after each one, so *done should be changed by something
// this loop dispatches. It also returns when the window closes or fails, so a caller must check
// *done before relying on it.
void iterate_until(amber_window* w, const bool* done) {
  while (!*done && !w->closed && !w->failed) g_main_context_iteration(nullptr, TRUE);
}

// Each path that returns null first writes the reason to failure. Standard exceptions from the
// setup are turned into that same text.
amber_window* open_window(const amber_window_config* config, amber_sink failure) {
  if (config == nullptr) {
    write_to(failure, "no window configuration");
    return nullptr;
  }
  try {
    return open_checked(*config, failure);
  } catch (const std::exception& error) {
    write_to(failure, error.what());
    return nullptr;
  }
}

int run_window(amber_window* w, amber_sink failure) {
  // Never becomes true, so only closing (result 0) or a failure (result 1) ends the loop.
  const bool never = false;
  iterate_until(w, &never);
  if (w->failed) {
    write_to(failure, w->failure);
    return 1;
  }
  return 0;
}

void close_window(amber_window* w) {
  if (w == nullptr) return;
  // A reload still queued would otherwise run during the draining below, on a window already
  // destroyed.
  if (w->reload_source != 0) g_source_remove(w->reload_source);
  w->dialog.detach();
  // Handlers go while the content manager, view and window all still exist. Destroying the window
  // and draining the loop can emit more signals, and those must not reach w. The guard's handlers
  // were connected with &w->guard as their data, so disconnecting by w does not cover them.
  g_signal_handlers_disconnect_by_data(w->content, w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  g_signal_handlers_disconnect_by_data(w->view, &w->guard);
  g_signal_handlers_disconnect_by_data(w->window, w);
  webkit_user_content_manager_unregister_script_message_handler(w->content, BRIDGE_HANDLER_NAME);
  gtk_widget_destroy(w->window);
  g_object_unref(w->window);
  g_object_unref(w->content);
  g_object_unref(w->context);
  // Let the toolkit finish what destroying the window started.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  // Last of all, since the dialog and guard are members of w and the pending events above may
  // still run.
  delete w;
}

}  // namespace amberlocker::gtk
