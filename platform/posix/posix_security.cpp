// Security descriptors over POSIX ACLs, as the kernel's own attribute values.
//
// The self-relative descriptor is a header followed by the values of
// system.posix_acl_access and, for a directory, system.posix_acl_default,
// byte for byte as the kernel gave them (an entry whose mode is its whole
// list has no access value: its three entries are made from the mode, in the
// kernel's layout). The absolute form is a small descriptor that points at a
// DACL block holding the same two values.
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/posix_checked_entry.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/posix_tree.h"
#include "platform/posix/posix_xattr.h"

namespace {

constexpr uint32_t kSelfRelativeMagic = 0x41475352;  // "AGSR"
constexpr uint32_t kAbsoluteMagic = 0x41475341;      // "AGSA"
constexpr size_t kMaxValue = 65536;                  // the kernel's XATTR_SIZE_MAX

struct AclSizes {
  uint32_t accessSize;
  uint32_t defaultSize;  // 0: no default list
};

struct SelfRelative {
  uint32_t magic;
  AclSizes sizes;
  // the access value, then the default value
};

struct Absolute {
  uint32_t magic;
  PACL dacl;  // an AclSizes header followed by the two values
};

BOOL FailWith(int err) {
  SetLastErrorFromErrno(err);
  return 0;
}

BOOL FailWithCode(DWORD code) {
  SetLastError(code);
  return 0;
}

// The access list that a mode alone stands for, as the kernel lays it out.
size_t AclFromMode(mode_t mode, char* out) {
  struct {
    posix_acl_xattr_header head;
    posix_acl_xattr_entry entries[3];
  } acl;
  acl.head.a_version = POSIX_ACL_XATTR_VERSION;
  const uint16_t tags[3] = {ACL_USER_OBJ, ACL_GROUP_OBJ, ACL_OTHER};
  for (int i = 0; i < 3; ++i) {
    acl.entries[i].e_tag = tags[i];
    acl.entries[i].e_perm = static_cast<uint16_t>((mode >> (6 - 3 * i)) & 7);
    acl.entries[i].e_id = static_cast<uint32_t>(ACL_UNDEFINED_ID);
  }
  memcpy(out, &acl, sizeof acl);
  return sizeof acl;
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
  static char accessValue[kMaxValue];
  static char defaultValue[kMaxValue];
  lastRead.held = false;
  const char* leaf = nullptr;
  DirectoryRef dir = ResolveParent(path, &leaf);
  if (dir == nullptr) return FailWith(errno);
  EntryPlace entry;
  entry.Reset(dir->Fd(), leaf);
  ssize_t accessSize = entry.Get(kAccessAcl, accessValue, sizeof accessValue);
  // Only a directory can have a default list; an entry with an access value
  // is asked for one either way, which costs no more than asking its type.
  bool directory = true;
  if (accessSize < 0) {
    struct stat st;
    if (errno != ENODATA) return FailWith(errno);
    if (!entry.Stat(&st)) return FailWith(errno);
    if (S_ISLNK(st.st_mode)) return FailWith(ELOOP);
    accessSize = static_cast<ssize_t>(AclFromMode(st.st_mode, accessValue));
    directory = S_ISDIR(st.st_mode);
  }
  ssize_t defaultSize = 0;
  if (directory) {
    defaultSize = entry.Get(kDefaultAcl, defaultValue, sizeof defaultValue);
    if (defaultSize < 0) {
      if (errno != ENODATA) return FailWith(errno);
      defaultSize = 0;
    }
  }
  lastRead.block.resize(sizeof(SelfRelative) + accessSize + defaultSize);
  SelfRelative head = {kSelfRelativeMagic,
                       {static_cast<uint32_t>(accessSize), static_cast<uint32_t>(defaultSize)}};
  char* data = lastRead.block.data();
  memcpy(data, &head, sizeof head);
  memcpy(data + sizeof head, accessValue, accessSize);
  memcpy(data + sizeof head + accessSize, defaultValue, defaultSize);
  lastRead.path = path;
  lastRead.held = true;
  return 1;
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

  // The entry the check looked at, in the directory it looked in; a link
  // there, whenever it came, is refused.
  CheckedEntry* entry = EntryToWrite(path);
  if (entry == nullptr) return FailWith(errno);
  int result;
  if (S_ISLNK(entry->st.st_mode)) {
    errno = ELOOP;
    result = -1;
  } else {
    result = entry->place.Set(kAccessAcl, data, sizes->accessSize);
  }
  if (result == 0 && S_ISDIR(entry->st.st_mode)) {
    // A source without a default list leaves the directory without one.
    result = sizes->defaultSize > 0
                 ? entry->place.Set(kDefaultAcl, data + sizes->accessSize, sizes->defaultSize)
                 : entry->place.Remove(kDefaultAcl);
  }
  const int err = errno;
  ForgetCheckedEntry();
  return result == 0 ? 1 : FailWith(err);
}
