/*
 * A library that tests preload (LD_PRELOAD) into a program that writes files, to see from outside
 * what the program asks of the file system and to play a disk that stores other bytes than it was
 * given. It acts only on files and folders inside the folder named by AMBER_SHIM_FOLDER (an
 * absolute path); everything else passes through unchanged, and without that variable it does
 * nothing at all.
 *
 *  AMBER_SHIM_TRACE=<file>  appends one line per call to it:
 *                             "write <path>", "fsync <path>", "fdatasync <path>",
 *                             "rename <from> <to>", "link <from> <to>", "unlink <path>"
 *                           (renameat, renameat2, linkat and unlinkat are written as rename, link and
 *                           unlink). Paths are absolute, as the system resolves them.
 *  AMBER_SHIM_FLIP=<name>   every write of a file there of that name ("*": of every file) reaches the
 *                           file with its first byte changed, and answers as if all had gone well.
 *  AMBER_SHIM_NO_LINK=1     link and linkat fail with EPERM and renameat2 with EINVAL there, as on a
 *                           file system that has neither.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static const char* folder(void) {
  const char* value = getenv("AMBER_SHIM_FOLDER");
  return value != NULL && value[0] == '/' ? value : NULL;
}

static int flag(const char* name) {
  const char* value = getenv(name);
  return value != NULL && strcmp(value, "1") == 0;
}

/* Whether writes of the file at `path` are to reach it changed. */
static int flipped(const char* path) {
  const char* name = getenv("AMBER_SHIM_FLIP");
  if (name == NULL || name[0] == '\0') return 0;
  const char* slash = strrchr(path, '/');
  return strcmp(name, "*") == 0 || strcmp(name, slash != NULL ? slash + 1 : path) == 0;
}

/* Whether `path` (absolute) lies inside the folder, or is the folder itself. */
static int inside(const char* path) {
  const char* root = folder();
  if (root == NULL || path == NULL) return 0;
  const size_t n = strlen(root);
  return strncmp(path, root, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

/* The absolute path of what `fd` names; "" when it names no file or folder. */
static void path_of_fd(int fd, char* out, size_t size) {
  char link[64];
  (void)snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, out, size - 1);
  out[n > 0 && out[0] == '/' ? n : 0] = '\0';
}

/* The absolute path of `path` taken relative to `dirfd`, without resolving its last part. */
static void path_at(int dirfd, const char* path, char* out, size_t size) {
  if (path[0] == '/') {
    (void)snprintf(out, size, "%s", path);
    return;
  }
  char base[PATH_MAX];
  if (dirfd == AT_FDCWD) {
    if (getcwd(base, sizeof base) == NULL) base[0] = '\0';
  } else {
    path_of_fd(dirfd, base, sizeof base);
  }
  const char* rest = path;
  while (strncmp(rest, "./", 2) == 0) rest += 2;
  (void)snprintf(out, size, "%s/%s", base, rest);
}

/* Appends one line to the trace, with the system's own calls (nothing here is traced again). */
static void trace(const char* what, const char* first, const char* second) {
  const char* file = getenv("AMBER_SHIM_TRACE");
  if (file == NULL) return;
  char line[3 * PATH_MAX];
  const int n =
      snprintf(line, sizeof line, "%s %s%s%s\n", what, first, second != NULL ? " " : "", second != NULL ? second : "");
  if (n <= 0 || (size_t)n >= sizeof line) return;
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)syscall(SYS_write, fd, line, (size_t)n);
  (void)syscall(SYS_close, fd);
}

/* The next definition of each function, the system's own: real_write() and so on. */
#define DEFINE_REAL(name)                        \
  static __typeof__(&(name)) real_##name(void) { \
    static __typeof__(&(name)) next = NULL;      \
    if (next == NULL) {                          \
      void* found = dlsym(RTLD_NEXT, #name);     \
      memcpy(&next, &found, sizeof next);        \
    }                                            \
    return next;                                 \
  }
DEFINE_REAL(write)
DEFINE_REAL(fsync)
DEFINE_REAL(fdatasync)
DEFINE_REAL(rename)
DEFINE_REAL(renameat)
DEFINE_REAL(renameat2)
DEFINE_REAL(link)
DEFINE_REAL(linkat)
DEFINE_REAL(unlink)
DEFINE_REAL(unlinkat)
#define REAL(name) (real_##name())

ssize_t write(int fd, const void* data, size_t count) {
  char path[PATH_MAX];
  if (folder() == NULL) return REAL(write)(fd, data, count);
  path_of_fd(fd, path, sizeof path);
  if (!inside(path)) return REAL(write)(fd, data, count);
  trace("write", path, NULL);
  if (!flipped(path) || count == 0) return REAL(write)(fd, data, count);
  char* changed = malloc(count);
  if (changed == NULL) return REAL(write)(fd, data, count);
  memcpy(changed, data, count);
  changed[0] ^= 0x20;
  const ssize_t n = REAL(write)(fd, changed, count);
  free(changed);
  return n;
}

static int sync_call(int fd, const char* what, int (*real)(int)) {
  if (folder() != NULL) {
    char path[PATH_MAX];
    path_of_fd(fd, path, sizeof path);
    if (inside(path)) trace(what, path, NULL);
  }
  return real(fd);
}

int fsync(int fd) { return sync_call(fd, "fsync", REAL(fsync)); }
int fdatasync(int fd) { return sync_call(fd, "fdatasync", REAL(fdatasync)); }

/* Traces a call on two paths inside the folder; answers whether both lie inside it. */
static int trace_pair(const char* what, int from_dir, const char* from, int to_dir, const char* to) {
  if (folder() == NULL) return 0;
  char a[PATH_MAX];
  char b[PATH_MAX];
  path_at(from_dir, from, a, sizeof a);
  path_at(to_dir, to, b, sizeof b);
  if (!inside(a) && !inside(b)) return 0;
  trace(what, a, b);
  return 1;
}

int rename(const char* from, const char* to) {
  trace_pair("rename", AT_FDCWD, from, AT_FDCWD, to);
  return REAL(rename)(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  trace_pair("rename", from_dir, from, to_dir, to);
  return REAL(renameat)(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  if (trace_pair("rename", from_dir, from, to_dir, to) && flag("AMBER_SHIM_NO_LINK")) {
    errno = EINVAL;
    return -1;
  }
  return REAL(renameat2)(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
  if (trace_pair("link", AT_FDCWD, from, AT_FDCWD, to) && flag("AMBER_SHIM_NO_LINK")) {
    errno = EPERM;
    return -1;
  }
  return REAL(link)(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (trace_pair("link", from_dir, from, to_dir, to) && flag("AMBER_SHIM_NO_LINK")) {
    errno = EPERM;
    return -1;
  }
  return REAL(linkat)(from_dir, from, to_dir, to, flags);
}

static void trace_one(const char* what, int dir, const char* path) {
  if (folder() == NULL) return;
  char absolute[PATH_MAX];
  path_at(dir, path, absolute, sizeof absolute);
  if (inside(absolute)) trace(what, absolute, NULL);
}

int unlink(const char* path) {
  trace_one("unlink", AT_FDCWD, path);
  return REAL(unlink)(path);
}

int unlinkat(int dir, const char* path, int flags) {
  trace_one("unlink", dir, path);
  return REAL(unlinkat)(dir, path, flags);
}
