// A web process extension for confinement_test only (never shipped): loaded beside the web process
// guard, it gives the page one function, tryInPageProcess(what, argument), that makes one system
// call in the page's own process and answers "ok" or the error's text. The calls run when the page
// calls, after every extension of the process has been initialised (the guard's confinement in
// place).
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string outcome(bool ok) { return ok ? "ok" : std::strerror(errno); }

std::string connect_unix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return outcome(false);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  if (path[0] == '@') address.sun_path[0] = '\0';  // an abstract name
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  std::string result = outcome(::connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0);
  ::close(fd);
  return result;
}

std::string attempt(const std::string& what, const std::string& argument) {
  if (what == "read" || what == "write") {
    const int fd =
        ::open(argument.c_str(), what == "read" ? O_RDONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    std::string result = outcome(fd >= 0);
    if (fd >= 0) ::close(fd);
    return result;
  }
  if (what == "socket") {
    const int fd = ::socket(std::atoi(argument.c_str()), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::string result = outcome(fd >= 0);
    if (fd >= 0) ::close(fd);
    return result;
  }
  if (what == "connect") return connect_unix(argument);
  const pid_t pid = std::atoi(argument.c_str());
  if (what == "ptrace") {
    const bool attached = ::ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) == 0;
    std::string result = outcome(attached);
    if (attached) ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return result;
  }
  if (what == "process_vm_readv") {
    char byte = 0;
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(0x10000), 1};
    if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) == 1 || errno == EFAULT) return "ok";
    return outcome(false);
  }
  if (what == "io_uring") {
    unsigned char parameters[120] = {};
    const long fd = ::syscall(__NR_io_uring_setup, 1, parameters);
    std::string result = outcome(fd >= 0);
    if (fd >= 0) ::close(static_cast<int>(fd));
    return result;
  }
  return "unknown";
}

char* try_in_page_process(const char* what, const char* argument, gpointer) {
  return g_strdup(attempt(what != nullptr ? what : "", argument != nullptr ? argument : "").c_str());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, "tryInPageProcess", G_CALLBACK(try_in_page_process), nullptr,
                                              nullptr, G_TYPE_STRING, 2, G_TYPE_STRING, G_TYPE_STRING);
  jsc_context_set_value(context, "tryInPageProcess", function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
