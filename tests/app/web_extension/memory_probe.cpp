#include "tests/app/web_extension/memory_probe.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace amberlocker::testing {
namespace {

struct Mapping {
  unsigned long start = 0;
  unsigned long end = 0;
  bool writable = false;
};

// The readable mappings of /proc/<pid>/maps; empty when the map cannot be read.
std::vector<Mapping> readable_mappings(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<Mapping> found;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, name;
    fields >> range >> permissions >> offset >> device >> inode >> name;
    // The kernel's own pages for the C library's clock cannot be read from outside.
    if (permissions.empty() || permissions[0] != 'r' || name == "[vvar]" || name == "[vvar_vclock]" ||
        name == "[vsyscall]") {
      continue;
    }
    const std::size_t dash = range.find('-');
    found.push_back({std::stoul(range.substr(0, dash), nullptr, 16), std::stoul(range.substr(dash + 1), nullptr, 16),
                     permissions[1] == 'w'});
  }
  return found;
}

// Looks for the texts in a stream of pieces, also across the border of two pieces.
class Search {
 public:
  explicit Search(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      std::string wide;
      for (const char c : text) wide += std::string{c, '\0'};
      forms_.push_back({text, wide});
      longest_ = std::max(longest_, wide.size());
    }
    found_.assign(texts.size(), false);
  }

  void add(const char* bytes, std::size_t size) {
    bytes_ += size;
    carry_.append(bytes, size);
    for (std::size_t i = 0; i < forms_.size(); ++i) {
      for (const std::string& form : forms_[i]) {
        if (!found_[i] && carry_.find(form) != std::string::npos) found_[i] = true;
      }
    }
    if (carry_.size() > longest_) carry_.erase(0, carry_.size() - longest_);
  }
  // A new mapping: nothing runs on from the last one.
  void gap() { carry_.clear(); }

  unsigned long long bytes() const { return bytes_; }
  const std::vector<bool>& found() const { return found_; }

 private:
  std::vector<std::vector<std::string>> forms_;
  std::vector<bool> found_;
  std::size_t longest_ = 0;
  std::string carry_;
  unsigned long long bytes_ = 0;
};

constexpr std::size_t PIECE = 1 << 20;

// An address of the other process, as the calls take it.
void* remote_address(unsigned long at) { return std::bit_cast<void*>(at); }
// One word a call: ptrace reads this much at most (the other two ways read everything).
constexpr unsigned long long PTRACE_LIMIT = 32ULL << 20;

// The pages of a mapping that are there (in memory or in swap), as address ranges, from
// /proc/<pid>/pagemap; a page never touched holds nothing, and the web view reserves many
// gigabytes it never touches.
std::vector<Mapping> present_parts(int pagemap, const Mapping& mapping) {
  constexpr unsigned long PAGE = 4096;
  constexpr std::uint64_t PRESENT = 1ULL << 63;
  constexpr std::uint64_t SWAPPED = 1ULL << 62;
  std::vector<Mapping> parts;
  std::vector<std::uint64_t> entries(4096);
  for (unsigned long page = mapping.start / PAGE; page < mapping.end / PAGE;) {
    const std::size_t count = std::min<unsigned long>(entries.size(), mapping.end / PAGE - page);
    const ssize_t got = ::pread(pagemap, entries.data(), count * sizeof(std::uint64_t),
                                static_cast<off_t>(page * sizeof(std::uint64_t)));
    if (got <= 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(std::uint64_t); ++i) {
      if ((entries[i] & (PRESENT | SWAPPED)) == 0) continue;
      const unsigned long at = (page + i) * PAGE;
      if (!parts.empty() && parts.back().end == at) {
        parts.back().end += PAGE;
      } else {
        parts.push_back({at, at + PAGE, mapping.writable});
      }
    }
    page += static_cast<unsigned long>(got) / sizeof(std::uint64_t);
  }
  return parts;
}

// The parts of the readable mappings of `pid` that are there (see present_parts); with
// `writable_only`, of the writable ones. Where the page map is closed to the reader (a process
// that is not dumpable but lets itself be read all the same: in a user namespace that the reader
// owns), every mapping up to 256 MiB, whole.
std::vector<Mapping> present_memory(pid_t pid, bool writable_only) {
  const int pagemap = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<Mapping> parts;
  for (const Mapping& mapping : readable_mappings(pid)) {
    if (writable_only && !mapping.writable) continue;
    if (pagemap >= 0) {
      for (const Mapping& part : present_parts(pagemap, mapping)) parts.push_back(part);
    } else if (mapping.end - mapping.start <= (256UL << 20)) {
      parts.push_back(mapping);
    }
  }
  if (pagemap >= 0) ::close(pagemap);
  return parts;
}

// Reads each part piece by piece with `read_at` (answers the bytes read, or -1), up to `limit`
// bytes in all.
void read_parts(const std::vector<Mapping>& parts, Search& search,
                const std::function<ssize_t(char*, std::size_t, unsigned long)>& read_at,
                unsigned long long limit = ~0ULL) {
  std::vector<char> piece(PIECE);
  for (const Mapping& part : parts) {
    search.gap();
    for (unsigned long at = part.start; at < part.end && search.bytes() < limit;) {
      const std::size_t want = std::min<unsigned long>(PIECE, part.end - at);
      const ssize_t got = read_at(piece.data(), want, at);
      if (got <= 0) break;  // a mapping that went away, or a page that cannot be read
      search.add(piece.data(), static_cast<std::size_t>(got));
      at += static_cast<unsigned long>(got);
    }
  }
}

MemoryRead outcome(const char* way, const Search& search) {
  MemoryRead read;
  read.way = way;
  read.refused = false;
  read.bytes = search.bytes();
  read.found = search.found();
  return read;
}

MemoryRead refusal(const char* way, int error, std::size_t texts) {
  MemoryRead read;
  read.way = way;
  read.why = std::strerror(error);
  read.found.assign(texts, false);
  return read;
}

MemoryRead through_proc_mem(pid_t pid, const std::vector<std::string>& texts) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refusal("/proc/<pid>/mem", errno, texts.size());
  Search search(texts);
  read_parts(present_memory(pid, false), search, [fd](char* into, std::size_t size, unsigned long at) {
    return ::pread(fd, into, size, static_cast<off_t>(at));
  });
  ::close(fd);
  return outcome("/proc/<pid>/mem", search);
}

MemoryRead through_process_vm_readv(pid_t pid, const std::vector<std::string>& texts) {
  // The kernel checks the right to read before it looks at the address.
  char byte = 0;
  iovec local{&byte, 1};
  iovec remote{remote_address(0x10000), 1};
  if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) < 0 && (errno == EPERM || errno == EACCES)) {
    return refusal("process_vm_readv", errno, texts.size());
  }
  Search search(texts);
  read_parts(present_memory(pid, false), search, [pid](char* into, std::size_t size, unsigned long at) {
    iovec to{into, size};
    iovec from{remote_address(at), size};
    return ::process_vm_readv(pid, &to, 1, &from, 1, 0);
  });
  return outcome("process_vm_readv", search);
}

MemoryRead through_ptrace(pid_t pid, const std::vector<std::string>& texts) {
  if (::ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) != 0) return refusal("ptrace", errno, texts.size());
  int status = 0;
  ::waitpid(pid, &status, __WALL);
  Search search(texts);
  read_parts(
      present_memory(pid, true), search,
      [pid](char* into, std::size_t size, unsigned long at) {
        std::size_t got = 0;
        for (; got + sizeof(long) <= size; got += sizeof(long)) {
          errno = 0;
          const long word = ::ptrace(PTRACE_PEEKDATA, pid, remote_address(at + got), nullptr);
          if (errno != 0) break;
          std::memcpy(into + got, &word, sizeof word);
        }
        return static_cast<ssize_t>(got);
      },
      PTRACE_LIMIT);
  ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  return outcome("ptrace", search);
}

}  // namespace

std::vector<MemoryRead> read_memory(pid_t pid, const std::vector<std::string>& texts) {
  return {through_proc_mem(pid, texts), through_process_vm_readv(pid, texts), through_ptrace(pid, texts)};
}

std::string to_lines(const std::vector<MemoryRead>& reads) {
  std::string lines;
  for (const MemoryRead& read : reads) {
    lines += read.way + '\t' + (read.refused ? "refused" : "read") + '\t' + read.why + '\t' +
             std::to_string(read.bytes) + '\t';
    for (const bool found : read.found) lines += found ? '1' : '0';
    lines += '\n';
  }
  return lines;
}

std::vector<MemoryRead> from_lines(const std::string& lines) {
  std::vector<MemoryRead> reads;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    if (fields.size() < 4) continue;
    MemoryRead read;
    read.way = fields[0];
    read.refused = fields[1] == "refused";
    read.why = fields[2];
    read.bytes = std::stoull(fields[3]);
    if (fields.size() > 4) {
      for (const char c : fields[4]) read.found.push_back(c == '1');
    }
    reads.push_back(read);
  }
  return reads;
}

}  // namespace amberlocker::testing
