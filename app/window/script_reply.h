#pragma once
// The pending answer to one call from the page (amber_reply of the interface), made from the web
// view's script message reply.
#include <webkit2/webkit2.h>

#include "app/plugin/abi.h"

// Owns a reference to the web view's reply and to the script context its values belong to.
struct amber_reply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

namespace amberlocker::gtk {

amber_reply* make_reply(WebKitScriptMessageReply* reply, JSCContext* context);

// Both settle the page's call and free the reply.
void resolve_reply(amber_reply* reply, amber_text result);
void reject_reply(amber_reply* reply, amber_text message);

}  // namespace amberlocker::gtk
