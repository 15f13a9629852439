// Child processes on Windows: CreateProcessW with the test's pipes as standard streams (wrapped in
// descriptors of the C library), its command line quoted as CommandLineToArgvW splits it.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cwchar>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace amberlocker::testing {
namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

// One argument as the C library's parser reads it back: quoted, with the backslashes before a
// quotation mark doubled.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(2 * backslashes + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// The test's environment with the options' changes, as CreateProcessW takes it: sorted by name
// (case does not count), each "NAME=value", ended by an empty entry.
std::wstring environment_block(const ChildOptions& options) {
  struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
      return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                    TRUE) == CSTR_LESS_THAN;
    }
  };
  std::map<std::wstring, std::wstring, NoCase> variables;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring text(entry);
    const std::size_t equals = text.find(L'=', 1);  // names like "=C:" begin with one
    if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  ::FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : options.env) {
    if (value) {
      variables[wide(name)] = wide(*value);
    } else {
      variables.erase(wide(name));
    }
  }
  std::wstring result;
  for (const auto& [name, value] : variables) {
    result += name;
    result += L'=';
    result += value;
    result += L'\0';
  }
  result += L'\0';
  return result;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe whose end `inherited` (the child's) is inheritable and the other not.
Pipe make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Pipe pipe;
  if (::CreatePipe(&pipe.read, &pipe.write, &inheritable, 1 << 16) == 0) throw std::runtime_error("CreatePipe failed");
  ::SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// Processes are started one at a time, so that a child inherits only its own pipes' ends.
std::mutex& start_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  if (options.user) throw std::runtime_error("running a program as another user is a POSIX test's");
  std::wstring command_line;
  for (const auto& arg : options.argv) append_quoted(command_line, wide(arg));
  const std::wstring environment = environment_block(options);
  const std::wstring cwd = options.cwd.empty() ? std::wstring() : options.cwd.wstring();

  const std::lock_guard<std::mutex> lock(start_mutex());
  const Pipe out = make_pipe(false);
  const Pipe err = make_pipe(false);
  Pipe in;
  if (options.input) in = make_pipe(true);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  startup.hStdInput = options.input ? in.read : ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::wstring mutable_line = command_line;
  const BOOL started = ::CreateProcessW(
      nullptr, mutable_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP,
      const_cast<wchar_t*>(environment.c_str()), cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
  ::CloseHandle(out.write);
  ::CloseHandle(err.write);
  if (options.input) ::CloseHandle(in.read);
  if (started == 0) {
    ::CloseHandle(out.read);
    ::CloseHandle(err.read);
    if (options.input) ::CloseHandle(in.write);
    throw std::runtime_error("CreateProcessW failed");
  }
  ::CloseHandle(process.hThread);
  process_ = process.hProcess;
  pid_ = static_cast<pid_t>(process.dwProcessId);
  if (options.input) {
    // A child that ends without reading its input makes the write fail; nothing else happens.
    std::size_t done = 0;
    while (done < options.input->size()) {
      DWORD written = 0;
      if (::WriteFile(in.write, options.input->data() + done, static_cast<DWORD>(options.input->size() - done),
                      &written, nullptr) == 0 ||
          written == 0) {
        break;
      }
      done += written;
    }
    ::CloseHandle(in.write);
  }
  out_fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(out.read), _O_RDONLY | _O_BINARY);
  err_fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(err.read), _O_RDONLY | _O_BINARY);
}

ChildProcess::~ChildProcess() {
  if (!status_ && process_ != nullptr) {
    ::TerminateProcess(process_, 128 + 9);
    ::WaitForSingleObject(process_, INFINITE);
  }
  if (process_ != nullptr) ::CloseHandle(process_);
  if (out_fd_ >= 0) ::_close(out_fd_);
  if (err_fd_ >= 0) ::_close(err_fd_);
}

void ChildProcess::pump(int timeout_ms) {
  bool got = false;
  char buffer[65536];
  for (int* fd : {&out_fd_, &err_fd_}) {
    if (*fd < 0) continue;
    const auto pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(*fd));  // NOLINT(performance-no-int-to-ptr)
    DWORD available = 0;
    if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0) {
      ::_close(*fd);  // the writer is gone and everything was read
      *fd = -1;
      continue;
    }
    if (available == 0) continue;
    const int n = ::_read(*fd, buffer, static_cast<unsigned>(std::min<DWORD>(available, sizeof buffer)));
    if (n > 0) {
      (fd == &out_fd_ ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
      got = true;
    }
  }
  if (!got) ::Sleep(static_cast<DWORD>(std::min(timeout_ms, 10)));
}

bool ChildProcess::running() {
  if (status_) return false;
  if (::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    status_ = static_cast<int>(code);
    return false;
  }
  return true;
}

bool ChildProcess::wait_for_output(const std::string& text, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (out_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!running() && out_fd_ < 0) return false;
    pump(50);
  }
  return true;
}

// Ctrl+C and Ctrl+Break reach the child's process group as console events; any other signal ends
// it as TerminateProcess does, with the status a POSIX system gives a process ended by it.
void ChildProcess::send_signal(int signal_number) {
  if (signal_number == SIGINT || signal_number == SIGBREAK) {
    ::GenerateConsoleCtrlEvent(signal_number == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT, static_cast<DWORD>(pid_));
    return;
  }
  ::TerminateProcess(process_, static_cast<UINT>(128 + signal_number));
}

void ChildProcess::kill() { ::TerminateProcess(process_, 128 + 9); }

std::optional<int> ChildProcess::wait(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    pump(50);
  }
  const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((out_fd_ >= 0 || err_fd_ >= 0) && std::chrono::steady_clock::now() < drained) pump(50);
  return status_;
}

}  // namespace amberlocker::testing
