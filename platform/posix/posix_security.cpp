// Security descriptors over POSIX ACLs, as the kernel's own attribute values.
//
// The self-relative descriptor is a header followed by the entry's access and
// default lists as the kernel's attribute values (posix_lists.h). The
// absolute form is a small descriptor that points at a DACL block holding the
// same two values. A write changes the destination whole or not at all.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/posix_checked_entry.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/posix_lists.h"
#include "platform/posix/posix_tree.h"
#include "platform/posix/posix_xattr.h"

namespace {

constexpr uint32_t kSelfRelativeMagic = 0x41475352;  // "AGSR"
constexpr uint32_t kAbsoluteMagic = 0x41475341;      // "AGSA"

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

// The layer's read of one entry: the self-relative block, built once. The
// core asks for the size first and then for the block; the read made for the
// size query is kept for that one next call on the same path.
struct ReadCache {
  std::string path;
  std::vector<char> block;
  bool held = false;
};

ReadCache lastRead;

EntryLists sourceLists;

// Reads path's lists into lastRead.block; 0 with the last-error code set.
BOOL ReadDescriptor(const char* path) {
  lastRead.held = false;
  std::string leaf;
  DirectoryRef dir = ResolveParent(path, &leaf);
  if (dir == nullptr) return FailWith(errno);
  EntryPlace entry;
  entry.Reset(dir->Fd(), leaf.c_str());
  EntryLists& lists = sourceLists;
  const bool listedAsFile = ListedAsNonDirectory(dir.get(), entry.Leaf());
  if (!ReadLists(&entry, nullptr, listedAsFile, &lists)) return FailWith(errno);
  const SelfRelative head = {
      kSelfRelativeMagic,
      {static_cast<uint32_t>(lists.accessSize), static_cast<uint32_t>(lists.defaultSize)}};
  lastRead.block.resize(sizeof head + lists.accessSize + lists.defaultSize);
  char* data = lastRead.block.data();
  memcpy(data, &head, sizeof head);
  memcpy(data + sizeof head, lists.access, lists.accessSize);
  memcpy(data + sizeof head + lists.accessSize, lists.defaults, lists.defaultSize);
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
  WriteOutcome outcome = kListsFailed;
  int undoErr = 0;
  if (IsLinkMode(entry->st.st_mode)) {
    errno = ELOOP;
  } else {
    outcome = WriteLists(&entry->place, entry->st, data, sizes->accessSize,
                         data + sizes->accessSize, sizes->defaultSize, &undoErr);
  }
  const int err = errno;
  ForgetCheckedEntry();
  if (outcome == kListsHalfWritten) {
    SetLastErrorHalfWritten(err, undoErr);
    return 0;
  }
  return outcome == kListsFailed ? FailWith(err) : 1;
}

// Every name is reached without following a link here already.
BOOL GetEntrySecurityA(LPCSTR name, PSECURITY_DESCRIPTOR buffer, DWORD length, LPDWORD needed) {
  return GetFileSecurityA(name, DACL_SECURITY_INFORMATION, buffer, length, needed);
}

BOOL SetEntrySecurityA(LPCSTR name, PSECURITY_DESCRIPTOR descriptor) {
  return SetFileSecurityA(name, DACL_SECURITY_INFORMATION, descriptor);
}
