#include "app/window/script_reply.h"

namespace amberlocker::gtk {
namespace {

void free_reply(amber_reply* reply) {
  webkit_script_message_reply_unref(reply->reply);
  g_object_unref(reply->context);
  delete reply;
}

}  // namespace

amber_reply* make_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  return new amber_reply{webkit_script_message_reply_ref(reply), static_cast<JSCContext*>(g_object_ref(context))};
}

void resolve_reply(amber_reply* reply, amber_text result) {
  if (reply == nullptr) return;
  // The answer goes to the page as one string of JSON text, which the bridge object parses: the
  // members keep their order, and nothing of it is run as script.
  GBytes* bytes = g_bytes_new(result.data, result.size);
  JSCValue* value = jsc_value_new_string_from_bytes(reply->context, bytes);
  webkit_script_message_reply_return_value(reply->reply, value);
  g_object_unref(value);
  g_bytes_unref(bytes);
  free_reply(reply);
}

void reject_reply(amber_reply* reply, amber_text message) {
  if (reply == nullptr) return;
  gchar* text = g_strndup(message.data, message.size);
  webkit_script_message_reply_return_error_message(reply->reply, text);
  g_free(text);
  free_reply(reply);
}

}  // namespace amberlocker::gtk
