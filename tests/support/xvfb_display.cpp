#include "tests/support/xvfb_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace amberlocker::testing {
namespace {

constexpr const char* SOCKET_FOLDER = "/tmp/.X11-unix";

// The folder of the display sockets, made as the system makes it at boot (everyone's, sticky) when
// it is missing, as on a machine where the X server package has just been installed. Servers that
// start side by side each try to make it when it is missing, and those that lose that race listen
// on the abstract socket only, which the web view's sandboxed process cannot reach.
void make_socket_folder() {
  if (mkdir(SOCKET_FOLDER, 01777) == 0) chmod(SOCKET_FOLDER, 01777);  // chmod: past the umask
}

// Whether display `number` has its socket file, the only way into it from a sandbox.
bool has_socket_file(int number) {
  struct stat status {};
  const std::string path = std::string(SOCKET_FOLDER) + "/X" + std::to_string(number);
  return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

void stop_server(pid_t server) {
  kill(server, SIGTERM);
  int status = 0;
  while (waitpid(server, &status, 0) < 0 && errno == EINTR) {
  }
}

// Starts Xvfb on display `number`; answers its process and whether it accepts connections there
// (it writes the number and a line feed once it does, and ends at once when the display is taken).
std::pair<pid_t, bool> start_server(int number) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = getpid();
  const pid_t server = fork();
  if (server < 0) {
    close(fds[0]);
    close(fds[1]);
    throw std::runtime_error("fork failed");
  }
  if (server == 0) {
    // The server ends with the test process, however the test process ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int write_end = dup(fds[1]);  // without O_CLOEXEC, so that Xvfb inherits it
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    const std::string display = ":" + std::to_string(number);
    const std::string fd_text = std::to_string(write_end);
    // -noreset: by default the server resets when its last client leaves, and a client that
    // connects during the reset is turned away ("cannot open display"); a test that starts the
    // program again after it ended would meet that now and then on a busy machine.
    // -r: no auto-repeat. A key that xdotool presses is released a moment later, but on a busy
    // machine that moment can pass the repeat delay, and the server then types the key again (one
    // Shift+Tab went on past a control of the keyboard test).
    execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd_text.c_str(), "-noreset", "-r", "-nolisten", "tcp",
           "-screen", "0", "1280x1024x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string written;
  char c = 0;
  for (;;) {
    const ssize_t got = read(fds[0], &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    written += c;
  }
  close(fds[0]);
  return {server, written == std::to_string(number)};
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
  // Each test process has a display number of its own, far from its neighbours', rather than the
  // lowest free one: a server that is still shutting down for a test process that has just ended
  // removes its socket file as it goes, and would take that of a new server on the same number
  // with it (the web view's sandboxed process, which reaches the display through that file only,
  // then cannot open it).
  constexpr int FIRST = 1000;
  constexpr int COUNT = 50000;
  const int base = static_cast<int>((static_cast<unsigned>(getpid()) * 37U) % COUNT);
  make_socket_folder();
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int number = FIRST + (base + attempt) % COUNT;
    const auto [server, listening] = start_server(number);
    if (listening && has_socket_file(number)) {
      server_ = server;
      name_ = ":" + std::to_string(number);
      break;
    }
    stop_server(server);
  }
  if (server_ <= 0) throw std::runtime_error("Xvfb did not start (is it installed?)");
  setenv("DISPLAY", name_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus here
}

XvfbDisplay::~XvfbDisplay() {
  if (server_ > 0) stop_server(server_);
}

// The display of the test process, kept until the process ends (see TearDown).
static XvfbDisplay* kept_display = nullptr;

void XvfbEnvironment::SetUp() {
  try {
    display_ = new XvfbDisplay;
    kept_display = display_;
  } catch (const std::exception& error) {
    FAIL() << error.what();
  }
}

void XvfbEnvironment::TearDown() {
  // The server is left running: the toolkit may still hold its connection, and it ends the process
  // when the server goes away. The server stops when the test process ends (PR_SET_PDEATHSIG).
}

}  // namespace amberlocker::testing
