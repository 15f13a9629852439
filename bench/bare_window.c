/*
 * The baseline of the window benchmark: the least that a GTK 3 + WebKitGTK 4.1 program does to
 * show the same page in a window of the same size, with the same web process sandbox setting and
 * a script message handler with reply that answers "{}" (parsed in the page, as our bridge's
 * answers are). It speaks the protocol of bench/window_protocol.h.
 *
 * Usage: bare_window <page document file> <sandbox: 0 or 1> <width> <height> <settings>
 * Like ours, it keeps nothing on disk (an ephemeral web context). <settings> "defaults" keeps the
 * web view's settings as they come (accelerated compositing included); "program" gives the view
 * the program's own settings, made by the window's own code (app/window/view_settings.h), so that
 * what remains between the two is what the program adds: its plugin, extension, bridge and dialogs.
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include "bench/window_protocol.h"

/* The program's own settings for the view (bench/program_view_settings.cpp). */
WebKitSettings* program_view_settings(void);

static gboolean loaded = FALSE;

/* When each call reached the handler. */
static long long arrivals[TIMED_CALL_COUNT + 1];
static int arrival_count = 0;

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) loaded = TRUE;
}

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  (void)manager;
  (void)data;
  if (arrival_count <= TIMED_CALL_COUNT) arrivals[arrival_count++] = window_protocol_clock_ns();
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "{}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static gboolean set_flag(gpointer data) {
  *(gboolean*)data = TRUE;
  return G_SOURCE_REMOVE;
}

/* Iterates the GUI loop for about `milliseconds`, as the window host's testing interface does. */
static void iterate(unsigned milliseconds) {
  gboolean elapsed = FALSE;
  g_timeout_add(milliseconds, set_flag, &elapsed);
  while (!elapsed) g_main_context_iteration(NULL, TRUE);
}

struct evaluation {
  gboolean done;
  gchar* text;
};

static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  struct evaluation* evaluation = data;
  GError* error = NULL;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value != NULL) {
    evaluation->text = jsc_value_to_string(value);
    g_object_unref(value);
  } else {
    (void)fprintf(stderr, "bare_window: %s\n", error != NULL ? error->message : "the script failed");
    g_clear_error(&error);
  }
  evaluation->done = TRUE;
}

int main(int argc, char** argv) {
  if (argc != 6 || (strcmp(argv[5], "defaults") != 0 && strcmp(argv[5], "program") != 0)) {
    (void)fprintf(stderr,
                  "usage: bare_window <page document file> <sandbox: 0 or 1> <width> <height> <defaults|program>\n");
    return 2;
  }
  gchar* html = NULL;
  if (!g_file_get_contents(argv[1], &html, NULL, NULL)) {
    (void)fprintf(stderr, "bare_window: cannot read %s\n", argv[1]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    (void)fprintf(stderr, "bare_window: cannot open display\n");
    return 2;
  }

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context, strcmp(argv[2], "1") == 0);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);
  WebKitSettings* settings = strcmp(argv[5], "program") == 0 ? program_view_settings() : NULL;
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(settings != NULL ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                      "user-content-manager", content, "settings", settings, NULL)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                      "user-content-manager", content, NULL));
  if (settings != NULL) g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), atoi(argv[3]), atoi(argv[4]));
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, html, NULL);
  gtk_widget_show_all(window);

  for (unsigned waited = 0; !loaded; waited += WINDOW_POLL_MS) {
    if (waited >= WINDOW_LOAD_LIMIT_MS) {
      (void)fprintf(stderr, "bare_window: the page did not load\n");
      return 3;
    }
    iterate(WINDOW_POLL_MS);
  }
  (void)printf("loaded %lld %d\n", window_protocol_clock_ns(), webkit_web_context_get_sandbox_enabled(context) ? 1 : 0);
  (void)fflush(stdout);

  while (!window_protocol_input_waiting()) iterate(WINDOW_POLL_MS);
  char go[16];
  if (fgets(go, sizeof go, stdin) == NULL) return 4;
  const char* body =
      "const value = await (async () => {\n" TIMED_CALLS_SCRIPT(
          "window.webkit.messageHandlers.bench.postMessage({}).then(JSON.parse)") "\n})();\n"
                                                                                  "return JSON.stringify(value);";
  struct evaluation evaluation = {FALSE, NULL};
  webkit_web_view_call_async_javascript_function(view, body, -1, NULL, NULL, NULL, NULL, on_evaluated, &evaluation);
  while (!evaluation.done) g_main_context_iteration(NULL, TRUE);
  if (evaluation.text == NULL || arrival_count < 2) return 4;
  (void)printf("bridge %s %d", evaluation.text, arrival_count - 1);
  for (int i = 1; i < arrival_count; ++i) printf(" %lld", arrivals[i] - arrivals[i - 1]);
  (void)printf("\n");
  (void)fflush(stdout);
  g_free(evaluation.text);
  gtk_widget_destroy(window);
  g_object_unref(content);
  g_object_unref(context);
  g_free(html);
  return 0;
}
