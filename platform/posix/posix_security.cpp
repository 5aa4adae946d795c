// Security descriptors over POSIX ACLs (libacl).
//
// The self-relative descriptor is a header followed by the external forms of
// the access ACL and, for a directory, the default ACL. The absolute form is a
// small descriptor that points at a DACL block holding those two forms.
#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/posix_error.h"
#include "platform/posix/posix_held_entry.h"

namespace {

constexpr uint32_t kSelfRelativeMagic = 0x41475352;  // "AGSR"
constexpr uint32_t kAbsoluteMagic = 0x41475341;      // "AGSA"
constexpr uint32_t kFromDirectory = 1;

struct AclSizes {
  uint32_t accessSize;
  uint32_t defaultSize;  // 0 when the source is no directory
};

struct SelfRelative {
  uint32_t magic;
  uint32_t flags;
  AclSizes sizes;
  // the access ACL, then the default ACL, in external form
};

struct Absolute {
  uint32_t magic;
  uint32_t flags;
  PACL dacl;  // an AclSizes header followed by the two external forms
};

BOOL FailWith(int err) {
  SetLastErrorFromErrno(err);
  return 0;
}

BOOL FailWithCode(DWORD code) {
  SetLastError(code);
  return 0;
}

// Releases a libacl object without disturbing errno.
void FreeAcl(acl_t acl) {
  const int saved = errno;
  if (acl != nullptr) acl_free(acl);
  errno = saved;
}

// The layer's read of one entry: the self-relative block, built once. The
// core asks for the size first and then for the block; the read made for the
// size query is kept for that one next call on the same path.
struct ReadCache {
  std::string path;
  std::vector<char> block;
  bool held = false;
};

ReadCache lastRead;

// Reads path's lists into lastRead.block; 0 with the last-error code set.
BOOL ReadDescriptor(const char* path) {
  lastRead.held = false;
  struct stat st;
  if (stat(path, &st) != 0) return FailWith(errno);
  const bool directory = S_ISDIR(st.st_mode);
  acl_t access = acl_get_file(path, ACL_TYPE_ACCESS);
  if (access == nullptr) return FailWith(errno);
  acl_t defaults = directory ? acl_get_file(path, ACL_TYPE_DEFAULT) : nullptr;
  if (directory && defaults == nullptr) {
    FreeAcl(access);
    return FailWith(errno);
  }
  const ssize_t accessSize = acl_size(access);
  const ssize_t defaultSize = defaults != nullptr ? acl_size(defaults) : 0;
  BOOL ok = 0;
  if (accessSize < 0 || defaultSize < 0) {
    SetLastErrorFromErrno(errno);
  } else {
    lastRead.block.resize(sizeof(SelfRelative) + accessSize + defaultSize);
    SelfRelative* head = reinterpret_cast<SelfRelative*>(lastRead.block.data());
    char* data = reinterpret_cast<char*>(head + 1);
    head->magic = kSelfRelativeMagic;
    head->flags = directory ? kFromDirectory : 0;
    head->sizes.accessSize = static_cast<uint32_t>(accessSize);
    head->sizes.defaultSize = static_cast<uint32_t>(defaultSize);
    ok = acl_copy_ext(data, access, accessSize) >= 0 &&
         (defaults == nullptr || acl_copy_ext(data + accessSize, defaults, defaultSize) >= 0);
    if (!ok) SetLastErrorFromErrno(errno);
  }
  FreeAcl(access);
  FreeAcl(defaults);
  if (ok) {
    lastRead.path = path;
    lastRead.held = true;
  }
  return ok;
}

}  // namespace

BOOL GetFileSecurityA(LPCSTR path, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR buffer,
                      DWORD length, LPDWORD needed) {
  if (path == nullptr || needed == nullptr || (what & DACL_SECURITY_INFORMATION) == 0) {
    return FailWithCode(ERROR_INVALID_PARAMETER);
  }
  const bool reuse = lastRead.held && lastRead.path == path;
  if (!reuse && !ReadDescriptor(path)) return 0;
  const DWORD total = static_cast<DWORD>(lastRead.block.size());
  *needed = total;
  if (buffer == nullptr || length < total) {
    // Kept for the call that comes with a buffer of this size.
    lastRead.held = !reuse;
    return FailWithCode(ERROR_INSUFFICIENT_BUFFER);
  }
  memcpy(buffer, lastRead.block.data(), total);
  lastRead.held = false;
  return 1;
}

BOOL MakeAbsoluteSD(PSECURITY_DESCRIPTOR selfRelative, PSECURITY_DESCRIPTOR absolute,
                    LPDWORD absoluteSize, PACL dacl, LPDWORD daclSize, PACL, LPDWORD saclSize,
                    PSID, LPDWORD ownerSize, PSID, LPDWORD groupSize) {
  const SelfRelative* head = static_cast<const SelfRelative*>(selfRelative);
  if (head == nullptr || head->magic != kSelfRelativeMagic || absoluteSize == nullptr ||
      daclSize == nullptr || saclSize == nullptr || ownerSize == nullptr ||
      groupSize == nullptr) {
    return FailWithCode(ERROR_INVALID_SECURITY_DESCR);
  }
  const DWORD daclNeeded =
      static_cast<DWORD>(sizeof(AclSizes) + head->sizes.accessSize + head->sizes.defaultSize);
  const bool fits = absolute != nullptr && dacl != nullptr && *absoluteSize >= sizeof(Absolute) &&
                    *daclSize >= daclNeeded;
  *absoluteSize = sizeof(Absolute);
  *daclSize = daclNeeded;
  *saclSize = 0;
  *ownerSize = 0;
  *groupSize = 0;
  if (!fits) return FailWithCode(ERROR_INSUFFICIENT_BUFFER);
  memcpy(dacl, &head->sizes, daclNeeded);
  Absolute* out = static_cast<Absolute*>(absolute);
  out->magic = kAbsoluteMagic;
  out->flags = head->flags;
  out->dacl = dacl;
  return 1;
}

BOOL SetFileSecurityA(LPCSTR path, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor) {
  const Absolute* in = static_cast<const Absolute*>(descriptor);
  if (path == nullptr || (what & DACL_SECURITY_INFORMATION) == 0) {
    return FailWithCode(ERROR_INVALID_PARAMETER);
  }
  if (in == nullptr || in->magic != kAbsoluteMagic || in->dacl == nullptr) {
    return FailWithCode(ERROR_INVALID_SECURITY_DESCR);
  }
  lastRead.held = false;  // a write may change what was read
  const AclSizes* sizes = reinterpret_cast<const AclSizes*>(in->dacl);
  const char* data = reinterpret_cast<const char*>(sizes + 1);

  // Hold the entry itself, never what a link names, and write through the
  // descriptor: a link swapped in after the check is not followed.
  HeldEntry entry;
  if (!TakeEntry(path, &entry)) return FailWith(errno);
  const int fd = entry.fd;
  const struct stat& st = entry.st;
  BOOL ok = 0;
  acl_t access = nullptr;
  acl_t defaults = nullptr;
  char held[32];
  snprintf(held, sizeof held, "/proc/self/fd/%d", fd);
  if (S_ISLNK(st.st_mode)) {
    SetLastErrorFromErrno(ELOOP);
  } else if ((access = acl_copy_int(data)) == nullptr) {
    SetLastErrorFromErrno(errno);
  } else if (acl_set_file(held, ACL_TYPE_ACCESS, access) != 0) {
    SetLastErrorFromErrno(errno);
  } else if (!S_ISDIR(st.st_mode)) {
    ok = 1;
  } else if (sizes->defaultSize == 0) {
    // A source without a default ACL leaves the directory without one.
    ok = acl_delete_def_file(held) == 0;
    if (!ok) SetLastErrorFromErrno(errno);
  } else if ((defaults = acl_copy_int(data + sizes->accessSize)) == nullptr ||
             acl_set_file(held, ACL_TYPE_DEFAULT, defaults) != 0) {
    SetLastErrorFromErrno(errno);
  } else {
    ok = 1;
  }
  FreeAcl(access);
  FreeAcl(defaults);
  close(fd);  // leaves the layer's last-error code alone
  return ok;
}
