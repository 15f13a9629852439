// Who owns the other end of a connection on Windows: the TCP table with the process of each
// connection (GetExtendedTcpTable, TCP_TABLE_OWNER_PID_ALL), then that process's user, the user of
// its access token, as a SID. The table is read again once the process is open, so that a process
// id taken over by another process in between is not taken for the connection's (an open process
// keeps its id). A connection whose row or process cannot be found or looked into has no known
// owner, and is refused.
#include "app/server/peer_owner.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <sddl.h>
#include <windows.h>
// clang-format on

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "vault/platform/windows/handle.h"
#include "vault/platform/windows/wide_text.h"

namespace amberlocker {
namespace {

PeerOwner unknown(std::string because) { return {std::nullopt, std::move(because)}; }

// The process that holds the socket whose own end is `own` and whose other end is `other`; nothing
// when the table has no such connection; `error` set when the table cannot be read.
std::optional<DWORD> process_of(const TcpEnd& own, const TcpEnd& other, DWORD& error) {
  const bool v4 = own.family == TcpEnd::Family::ipv4;
  std::vector<unsigned char> table;
  DWORD size = 0;
  error = NO_ERROR;
  for (int attempt = 0; attempt < 8; ++attempt) {
    error = ::GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, v4 ? AF_INET : AF_INET6,
                                  TCP_TABLE_OWNER_PID_ALL, 0);
    if (error != ERROR_INSUFFICIENT_BUFFER) break;
    table.resize(size + 4096);  // room for connections made meanwhile
    size = static_cast<DWORD>(table.size());
  }
  if (error != NO_ERROR) return std::nullopt;
  const auto port_of = [](DWORD network_order) { return ntohs(static_cast<u_short>(network_order)); };
  if (v4) {
    MIB_TCPTABLE_OWNER_PID rows_of{};
    std::memcpy(&rows_of.dwNumEntries, table.data(), sizeof rows_of.dwNumEntries);
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data())->table;
    for (DWORD i = 0; i < rows_of.dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = rows[i];
      if (std::memcmp(&row.dwLocalAddr, own.address.data(), 4) == 0 && port_of(row.dwLocalPort) == own.port &&
          std::memcmp(&row.dwRemoteAddr, other.address.data(), 4) == 0 && port_of(row.dwRemotePort) == other.port) {
        return row.dwOwningPid;
      }
    }
  } else {
    MIB_TCP6TABLE_OWNER_PID rows_of{};
    std::memcpy(&rows_of.dwNumEntries, table.data(), sizeof rows_of.dwNumEntries);
    const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data())->table;
    for (DWORD i = 0; i < rows_of.dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = rows[i];
      if (std::memcmp(row.ucLocalAddr, own.address.data(), 16) == 0 && port_of(row.dwLocalPort) == own.port &&
          std::memcmp(row.ucRemoteAddr, other.address.data(), 16) == 0 && port_of(row.dwRemotePort) == other.port) {
        return row.dwOwningPid;
      }
    }
  }
  return std::nullopt;
}

// The SID of the user of `process`'s access token, as text ("S-1-5-21-..."); empty when it cannot
// be read.
std::string user_of(HANDLE process) {
  HANDLE token_handle = nullptr;
  if (::OpenProcessToken(process, TOKEN_QUERY, &token_handle) == 0) return {};
  const UniqueHandle token(token_handle);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> user(size);
  if (::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size) == 0) return {};
  wchar_t* text = nullptr;
  if (::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text) == 0) return {};
  std::string sid = utf8_from_wide(text);
  ::LocalFree(text);
  return sid;
}

std::string account_of(const std::string& sid) { return "user " + sid; }

class ProcessPeerOwners final : public PeerOwners {
 public:
  PeerOwner owner_of_peer(const TcpEnd& local, const TcpEnd& peer) override {
    const TcpEnd ours = unmapped(local);
    const TcpEnd theirs = unmapped(peer);
    if (ours.family == TcpEnd::Family::unknown || theirs.family == TcpEnd::Family::unknown) {
      return unknown("not an IP connection");
    }
    if (ours.family != theirs.family) return unknown("the two ends have different address families");
    // The other end's socket: its own end is our peer, its peer our end.
    DWORD error = NO_ERROR;
    const std::optional<DWORD> pid = process_of(theirs, ours, error);
    if (error != NO_ERROR)
      return unknown("the system's table of connections cannot be read (error " + std::to_string(error) + ")");
    if (!pid) return unknown("the system knows no open socket at the other end");
    if (*pid == 0) return unknown("the system names no process for the other end");
    const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid));
    if (!process.valid()) {
      return unknown("the other end's process cannot be looked into (error " + std::to_string(::GetLastError()) + ")");
    }
    const std::string user = user_of(process.get());
    if (user.empty()) {
      return unknown("the other end's process's user cannot be read (error " + std::to_string(::GetLastError()) + ")");
    }
    if (process_of(theirs, ours, error) != pid) return unknown("the other end's socket changed hands");
    return {account_of(user), {}};
  }

  std::string own_account() const override { return own_account_; }

 private:
  const std::string own_account_ = account_of(user_of(::GetCurrentProcess()));
};

}  // namespace

std::unique_ptr<PeerOwners> system_peer_owners() { return std::make_unique<ProcessPeerOwners>(); }

}  // namespace amberlocker
