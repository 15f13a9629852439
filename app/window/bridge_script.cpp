/*
 * Builds the JavaScript source that gives a page its bridge object, and the random token that
 * source carries. make_bridge_script fills the placeholders of a fixed template with escaped
 * string literals, so no name or token can end its quotes early. Each generated function then
 * sends the token with its call, so the caller has to keep the token it passed in to compare with
 * what arrives.
 */
#include "app/window/bridge_script.h"

#include <sys/random.h>

#include <cstdio>
#include <stdexcept>

namespace amberlocker::gtk {
namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a replacement that contains `what` is not
  // replaced again. `what` must not be empty.
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
    text.replace(at, what.size(), with);
  }
}

// A JavaScript string literal (also valid JSON) holding `text`.
std::string script_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters; as unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  // U+2028 and U+2029 end a line inside older script parsers; escape them too.
  replace_all(out, "\xE2\x80\xA8", "\\u2028");
  replace_all(out, "\xE2\x80\xA9", "\\u2029");
  return out + "\"";
}

constexpr std::string_view SCRIPT_HEAD = R"JS((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[HANDLER];
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse, stringify = JSON.stringify, freeze = Object.freeze;
  var reject = Promise.reject.bind(Promise);
  var bridge = Object.create(null);
  NAMES.forEach(function (name) {
    bridge[name] = freeze(function (...args) {
      var text;
      try {
        text = stringify(args);
      } catch (e) {
        return reject(new TypeError("amberlocker." + name + ": the arguments cannot be sent"));
      }
      return post({ t: TOKEN, n: name, a: text }).then(
        function (answer) { return parse(answer); },
        function (failure) {
          throw new Error(failure instanceof Error ? failure.message : String(failure));
        });
    });
  });
  Object.defineProperty(window, "amberlocker", { value: freeze(bridge), enumerable: true });
})();
)JS";

}  // namespace

std::string make_bridge_token() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked for, so the loop requests the rest.
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got <= 0) throw std::runtime_error("no random source for the bridge token");
    filled += static_cast<std::size_t>(got);
  }
  std::string token;
  for (const unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    token += hex;
  }
  return token;
}

std::string make_bridge_script(std::string_view token, const std::vector<std::string>& names) {
  std::string list = "[";
  for (const auto& name : names) {
    if (list.size() > 1) list += ", ";
    list += script_string(name);
  }
  list += "]";
  std::string script(SCRIPT_HEAD);
  // The names go in last, so an operation name that contains TOKEN or HANDLER is left as it is.
  replace_all(script, "HANDLER", script_string(BRIDGE_HANDLER_NAME));
  replace_all(script, "TOKEN", script_string(token));
  replace_all(script, "NAMES", list);
  return script;
}

}  // namespace amberlocker::gtk
