/*
 * Starts one of four static file servers as a child process on the loopback address, and stops it
 * when its object goes. The constructor picks the command line by kind, spawns it and returns only
 * once the port accepts connections. Two kinds choose their own port and report it on standard
 * output; the other two are handed a free port found beforehand. For nginx a configuration is
 * first written to the scratch folder.
 */
#include "bench/static_servers.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "bench/http_client.h"

namespace amberlocker::bench {
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The system's own program when it is there (a user's PATH may lack /usr/sbin, or name another
// Python first); else whichever PATH names.
std::string system_program(const char* path, const char* name) {
  // The error_code overload does not throw: a failed check counts as absent and falls back to the
  // bare name, which SpawnedProcess looks up in PATH.
  std::error_code ec;
  return fs::exists(path, ec) ? path : name;
}

// Both folders should be absolute, since nginx resolves a relative path against its -p prefix,
// which is the scratch folder here.
fs::path write_nginx_config(const fs::path& folder, const fs::path& scratch, int port) {
  const fs::path temp = scratch / "nginx-temp";
  fs::create_directories(temp);
  fs::path config = scratch / "nginx.conf";
  std::ofstream out(config);
  // Run by root, the worker would switch to an unprivileged user that cannot read a private folder.
  if (::geteuid() == 0) {
    if (const passwd* user = ::getpwuid(0)) out << "user " << user->pw_name << ";\n";
  }
  // Without "daemon off" nginx would fork into the background and the spawned process would exit,
  // leaving pid() and stop() with the wrong process.
  out << "daemon off;\n"
         "master_process on;\n"
         "worker_processes 1;\n"
      << "pid " << (scratch / "nginx.pid").string() << ";\n"
      << "error_log " << (scratch / "nginx-error.log").string() << " warn;\n"
      << "events { worker_connections 1024; }\n"
         "http {\n"
         "  access_log off;\n"
         "  default_type application/octet-stream;\n"
         "  types { text/html html htm; }\n"
      << "  client_body_temp_path " << (temp / "body").string() << ";\n"
      << "  proxy_temp_path " << (temp / "proxy").string() << ";\n"
      << "  fastcgi_temp_path " << (temp / "fastcgi").string() << ";\n"
      << "  uwsgi_temp_path " << (temp / "uwsgi").string() << ";\n"
      << "  scgi_temp_path " << (temp / "scgi").string() << ";\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << port << ";\n"
      << "    root " << folder.string() << ";\n"
      << "    add_header X-Content-Type-Options nosniff;\n"
         "    location / { autoindex on; }\n"
         "  }\n"
         "}\n";
  if (!out) throw std::runtime_error("cannot write " + config.string());
  return config;
}

}  // namespace

// Both paths are built from dir, so dir must stay declared before them in the struct.
ServerFolders::ServerFolders() : served(dir / "www"), scratch(dir / "scratch") {
  fs::create_directories(served);
  fs::create_directories(scratch);
}

const char* server_name(ServerKind kind) {
  switch (kind) {
    case ServerKind::ours:
      return "ours";
    case ServerKind::python:
      return "python";
    case ServerKind::nginx:
      return "nginx";
    case ServerKind::limit:
      return "limit";
  }
  return "?";
}

StaticServer::StaticServer(ServerKind kind, const fs::path& folder, const fs::path& scratch, const fs::path& bench_bin)
    : kind_(kind) {
  SpawnOptions options;
  // Only nginx keeps this file, as nginx.err; the other cases replace it with /dev/null.
  options.errors = scratch / (std::string(server_name(kind)) + ".err");
  switch (kind) {
    case ServerKind::ours:
    case ServerKind::limit: {
      const char* program = kind == ServerKind::ours ? "serve_folder" : "memory_server";
      options.argv = {(bench_bin / program).string(), folder.string()};
      // Its request log (a line per request, as in the program) is not kept.
      options.errors = "/dev/null";
      process_ = std::make_unique<SpawnedProcess>(options);
      const auto line = process_->read_line(10s);
      // rfind with position 0 matches only at the start of the line. For "port 8123", substr(5)
      // leaves "8123". A throw here still destroys process_, which kills the child.
      if (!line || line->rfind("port ", 0) != 0) throw std::runtime_error(std::string(program) + " did not start");
      port_ = std::stoi(line->substr(5));
      break;
    }
    case ServerKind::python:
      port_ = free_loopback_port();
      options.argv = {system_program("/usr/bin/python3", "python3"),
                      "-m",
                      "http.server",
                      "--bind",
                      "127.0.0.1",
                      std::to_string(port_)};
      // http.server serves its current directory, so the working directory selects what is served.
      options.cwd = folder;
      // Its request log, like ours, is not kept.
      options.errors = "/dev/null";
      process_ = std::make_unique<SpawnedProcess>(options);
      break;
    case ServerKind::nginx: {
      port_ = free_loopback_port();
      const fs::path config = write_nginx_config(folder, scratch, port_);
      // -e sends messages logged before the configuration is read to the scratch folder too, not
      // to nginx's built-in log path.
      options.argv = {system_program("/usr/sbin/nginx", "nginx"), "-p", scratch.string(), "-e",
                      (scratch / "nginx-error.log").string(),     "-c", config.string()};
      process_ = std::make_unique<SpawnedProcess>(options);
      break;
    }
  }
  if (!wait_until_listening(port_, 10s)) {
    throw std::runtime_error(std::string(server_name(kind)) + " does not listen on port " + std::to_string(port_));
  }
}

StaticServer::~StaticServer() {
  // nginx ends at once on SIGTERM, the others too; what is left is killed.
  process_->stop(SIGTERM, 5s);
}

// The target is appended unescaped straight after the port, so it must begin with '/'.
std::string StaticServer::url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

}  // namespace amberlocker::bench
