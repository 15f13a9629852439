/*
 * Checks, prints and sets a file's access list (DACL) with the Win32 security functions. The check
 * and the change both use the SID that user_sid() reads from the process token, so "owner" means
 * the user running the process, not the owner recorded in the file. The list that
 * make_owner_only() writes holds one entry, for that user, which is what is_owner_only() looks
 * for.
 */
#include "tests/support/owner_only.h"

#include <windows.h>
// aclapi.h needs windows.h first
#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace amberlocker::testing {
namespace {

std::vector<BYTE> user_sid() {
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) throw std::runtime_error("no token");
  // The first GetTokenInformation call only asks for the size. The SID lies inside the buffer that
  // the second one fills, so its bytes are copied out before the buffer goes.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const bool read = ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
  ::CloseHandle(token);
  if (!read) throw std::runtime_error("no user in the token");
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* first = static_cast<const BYTE*>(sid);
  return {first, first + ::GetLengthSid(sid)};
}

}  // namespace

bool is_owner_only(const std::filesystem::path& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<BYTE> user = user_sid();
  BYTE system_buffer[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system_buffer;
  ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_buffer, &system_size);
  bool user_granted = false;
  bool others_granted = acl == nullptr;  // no list at all: everyone may
  // `acl` points into `descriptor`, which is therefore freed only after the loop. An empty list is
  // not a null one: it grants nobody anything, and the answer is false because the user has no
  // entry.
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (::GetAce(acl, i, &entry) == 0) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // SidStart is the beginning of a SID stored in place at the entry's end, so its address serves
    // as the SID.
    const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
    if (::EqualSid(sid, user.data()) != 0) {
      user_granted = true;
    } else if (::EqualSid(sid, system_buffer) == 0) {
      others_granted = true;
    }
  }
  ::LocalFree(descriptor);
  // Entries for the system account count neither way: the user with SYSTEM passes, SYSTEM alone
  // does not.
  return user_granted && !others_granted;
}

std::string access_of(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "(no security descriptor)";
  }
  char* text = nullptr;
  std::string result = "(not convertible)";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr) != 0) {
    result = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return result;
}

// The file is made anew with the access list given at its creation (and moved over the old one):
// wine answers success to SetNamedSecurityInfoW on an existing file and changes nothing.
void make_owner_only(const std::filesystem::path& path) {
  std::vector<BYTE> user = user_sid();
  // ACCESS_ALLOWED_ACE already counts the SID's first DWORD as SidStart, so that is taken off:
  // with a 28-byte SID, 8 + 12 - 4 + 28 = 44 bytes.
  const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(user.size());
  std::vector<BYTE> buffer(size);
  auto* acl = reinterpret_cast<ACL*>(buffer.data());
  SECURITY_DESCRIPTOR descriptor{};
  // A protected list takes no inheritable entries from the directory, which could let others in.
  if (::InitializeAcl(acl, size, ACL_REVISION) == 0 ||
      ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user.data()) == 0 ||
      ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) == 0 ||
      ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) == 0 ||
      ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) == 0) {
    throw std::runtime_error("cannot make an access list");
  }
  std::ifstream in(path, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  // The copy sits beside the original, so the move stays on one volume and is a rename that keeps
  // the new list.
  std::filesystem::path fresh = path;
  fresh += L".owner-only";
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  HANDLE file =
      ::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  const bool made = file != INVALID_HANDLE_VALUE &&
                    ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) != 0 &&
                    written == content.size();
  // Opened without sharing, the file has to be closed before it can be moved.
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (!made || ::MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    ::DeleteFileW(fresh.c_str());
    throw std::runtime_error("cannot give the file to its owner alone");
  }
}

}  // namespace amberlocker::testing
