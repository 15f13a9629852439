/*
 * Builds the security attributes that limit a new file to given accounts, and finds those
 * accounts: the process's user and the owner of an open object. Both lookups copy the SID out of
 * memory that Windows filled, so the result stands on its own. They differ on failure: the first
 * raises an error, the second answers an empty Sid, which the constructor skips.
 */
#include "vault/platform/windows/owner_only.h"

#include <aclapi.h>

#include <algorithm>

#include "vault/platform/windows/handle.h"
#include "vault/platform/windows/system_error.h"
#include "vault/vault_error.h"

namespace amberlocker {

Sid current_user() {
  HANDLE raw = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw) == 0) {
    raise_system_error("cannot read the user of this process", ::GetLastError());
  }
  const UniqueHandle token(raw);
  // The first call has no buffer and serves only to learn the size; if that stays 0, the lookup
  // itself failed.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || ::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) == 0) {
    raise_system_error("cannot read the user of this process", ::GetLastError());
  }
  // The SID lies inside buffer, so its bytes are copied before buffer goes.
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* first = static_cast<const BYTE*>(sid);
  return {first, first + ::GetLengthSid(sid)};
}

Sid owner_of(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // On success owner points into descriptor, which must be freed with LocalFree, and only after
  // the copy.
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  Sid copy;
  if (owner != nullptr && ::IsValidSid(owner) != 0) {
    const auto* first = static_cast<const BYTE*>(owner);
    copy.assign(first, first + ::GetLengthSid(owner));
  }
  ::LocalFree(descriptor);
  return copy;
}

OwnerOnlySecurity::OwnerOnlySecurity(const std::vector<Sid>& users) {
  std::vector<const Sid*> granted;
  for (const Sid& user : users) {
    if (user.empty()) continue;
    if (std::none_of(granted.begin(), granted.end(), [&](const Sid* seen) { return *seen == user; })) {
      granted.push_back(&user);
    }
  }
  // An access list without entries would deny everyone, so it is refused here.
  if (granted.empty()) throw VaultError("no user to give the file to");
  DWORD size = sizeof(ACL);
  // SidStart, the last DWORD of the ACE structure, is already the SID's first four bytes and is
  // taken off: a 28-byte SID needs 12 - 4 + 28 = 36 bytes, so with the 8-byte header one user
  // makes 44 and two make 80.
  for (const Sid* user : granted) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(user->size());
  acl_.assign(size, 0);
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  bool made = ::InitializeAcl(acl, size, ACL_REVISION) != 0;
  for (const Sid* user : granted) {
    made = made && ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS,
                                         const_cast<BYTE*>(user->data())) !=
                       0;  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  }
  // The descriptor stores a pointer to acl_, and attributes_ one to descriptor_, so this object
  // must stay alive and in place while its attributes are in use. The && chain stops at the first
  // failure, leaving that call's error for GetLastError.
  made = made && ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) != 0 &&
         ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) != 0 &&
         ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) != 0;
  if (!made) raise_system_error("cannot make the file's access list", ::GetLastError());
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

}  // namespace amberlocker
