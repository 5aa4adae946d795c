#include "platform/posix/posix_lists.h"

#include "platform/posix/posix_mode.h"

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>

#include <cerrno>
#include <cstring>

namespace {

struct BaseList {
  posix_acl_xattr_header head;
  posix_acl_xattr_entry entries[3];
};

const uint16_t kBaseTags[3] = {ACL_USER_OBJ, ACL_GROUP_OBJ, ACL_OTHER};

// The access list that a mode alone stands for, as the kernel lays it out.
size_t ListFromMode(mode_t mode, char* out) {
  BaseList list;
  list.head.a_version = POSIX_ACL_XATTR_VERSION;
  for (int i = 0; i < 3; ++i) {
    list.entries[i].e_tag = kBaseTags[i];
    list.entries[i].e_perm = static_cast<uint16_t>((mode >> (6 - 3 * i)) & 7);
    list.entries[i].e_id = static_cast<uint32_t>(ACL_UNDEFINED_ID);
  }
  memcpy(out, &list, sizeof list);
  return sizeof list;
}

// The permission bits of a list that holds only the owner, group and other
// entries; false for any richer list.
bool ModeFromList(const char* value, size_t size, mode_t* perms) {
  BaseList list;
  if (size != sizeof list) return false;
  memcpy(&list, value, size);
  if (list.head.a_version != POSIX_ACL_XATTR_VERSION) return false;
  *perms = 0;
  for (int i = 0; i < 3; ++i) {
    if (list.entries[i].e_tag != kBaseTags[i] || list.entries[i].e_perm > 7) return false;
    *perms |= static_cast<mode_t>(list.entries[i].e_perm) << (6 - 3 * i);
  }
  return true;
}

bool Same(const char* a, size_t aSize, const char* b, size_t bSize) {
  return aSize == bSize && memcmp(a, b, aSize) == 0;
}

// What a destination holds before it is written: scratch of the write that
// reads it, too large for the stack.
thread_local EntryLists destinationNow;

// The kernel clears a buffer of the size it is offered on every read, so a
// read offers room for a usual list first and asks for the size only when
// that is too small.
constexpr size_t kFirstOffer = 1024;

ssize_t GetValue(const EntryPlace& place, const char* attribute, char* value) {
  ssize_t got = place.Get(attribute, value, kFirstOffer);
  if (got >= 0 || errno != ERANGE) return got;
  got = place.Get(attribute, nullptr, 0);
  if (got < 0) return got;
  if (static_cast<size_t>(got) > kMaxListValue) {
    errno = E2BIG;
    return -1;
  }
  return place.Get(attribute, value, static_cast<size_t>(got));
}

// Fills in kind from the entry's status; false with errno set, ELOOP for a
// link.
bool LearnKind(const EntryPlace& place, EntryLists* lists, struct stat* st) {
  if (!place.Stat(st)) return false;
  if (IsLinkMode(st->st_mode)) {
    errno = ELOOP;
    return false;
  }
  lists->kind = S_ISDIR(st->st_mode) ? kKindDirectory : kKindOther;
  return true;
}

}  // namespace

int ReadLists(const EntryPlace& place, bool noDefault, EntryLists* out) {
  out->aclsSupported = true;
  out->defaultSize = 0;
  out->kind = place.IsDirectory() ? kKindDirectory : noDefault ? kKindOther : kKindUnknown;
  ssize_t got = GetValue(place, kAccessAcl, out->access);
  if (got < 0) {
    if (errno == EOPNOTSUPP) {
      out->aclsSupported = false;  // its file system keeps the mode only
    } else if (errno != ENODATA) {
      return 0;
    }
    // The mode stands for the access list.
    struct stat st;
    if (!LearnKind(place, out, &st)) return 0;
    got = static_cast<ssize_t>(ListFromMode(st.st_mode, out->access));
  }
  out->accessSize = static_cast<size_t>(got);
  // Only a directory has a default list; asking an entry of unknown type
  // costs no more than asking for its type.
  if (out->kind != kKindOther && out->aclsSupported) {
    got = GetValue(place, kDefaultAcl, out->defaults);
    if (got < 0 && errno != ENODATA) return 0;
    out->defaultSize = got < 0 ? 0 : static_cast<size_t>(got);
  }
  return 1;
}

WriteOutcome WriteLists(const EntryPlace& place, const char* access, size_t accessSize,
                        const char* defaults, size_t defaultSize, bool noDefault,
                        bool compareOnly, bool* changed, int* undoErr) {
  EntryLists& now = destinationNow;
  *changed = false;
  if (!ReadLists(place, noDefault, &now)) return kListsFailed;
  const bool accessSame = Same(now.access, now.accessSize, access, accessSize);
  bool defaultSame =
      now.kind == kKindOther || Same(now.defaults, now.defaultSize, defaults, defaultSize);
  if (!defaultSame && now.kind == kKindUnknown && now.defaultSize == 0) {
    // No default list there: a file cannot take the source's, a directory
    // is to get it.
    struct stat st;
    if (!LearnKind(place, &now, &st)) return kListsFailed;
    defaultSame = now.kind == kKindOther;
  }
  if (accessSame && defaultSame) return kListsDone;
  *changed = true;
  if (!now.aclsSupported) {
    // A file system without ACLs takes a list that its mode can hold, as
    // permission bits; it has no default list to copy or remove.
    mode_t perms;
    if (defaultSize > 0 || !ModeFromList(access, accessSize, &perms)) {
      errno = EOPNOTSUPP;
      return kListsFailed;
    }
    if (compareOnly) return kListsDone;
    return place.ChangePermissions(perms) == 0 ? kListsDone : kListsFailed;
  }
  if (compareOnly) return kListsDone;
  if (!accessSame && !defaultSame && !place.IsDirectory()) return kListsNeedTheDirectory;
  if (!accessSame && place.Set(kAccessAcl, access, accessSize) != 0) return kListsFailed;
  if (defaultSame) return kListsDone;
  if ((defaultSize > 0 ? place.Set(kDefaultAcl, defaults, defaultSize)
                       : place.Remove(kDefaultAcl)) == 0) {
    return kListsDone;
  }
  const int err = errno;
  if (!accessSame && place.Set(kAccessAcl, now.access, now.accessSize) != 0) {
    *undoErr = errno;
    errno = err;
    return kListsHalfWritten;
  }
  errno = err;
  return kListsFailed;
}
