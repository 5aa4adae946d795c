// An entry's two lists as the kernel's own attribute values: its access list
// (a mode alone stands for a list of three entries, which has no attribute
// of its own) and, for a directory, its default list. The read of a source
// and the read, compare and write of a destination.
#ifndef ACLGRAFT_PLATFORM_POSIX_POSIX_LISTS_H
#define ACLGRAFT_PLATFORM_POSIX_POSIX_LISTS_H

#include <sys/stat.h>

#include <cstddef>

#include "platform/posix/posix_xattr.h"

constexpr size_t kMaxListValue = 65536;  // the kernel's XATTR_SIZE_MAX

struct EntryLists {
  size_t accessSize;
  size_t defaultSize;  // 0: no default list
  bool aclsSupported;  // false on a file system without ACLs: the mode is all
  char access[kMaxListValue];
  char defaults[kMaxListValue];
};

// Reads place's lists into out. known: the entry's status when the caller
// has it, else null (it is then asked for only where the lists need it);
// noDefault: the caller knows the entry is no directory. 0 with errno set;
// ELOOP for a link.
int ReadLists(EntryPlace* place, const struct stat* known, bool noDefault, EntryLists* out);

enum WriteOutcome { kListsWritten, kListsUnchanged, kListsFailed, kListsHalfWritten };

// Makes the lists of the entry at place (status st, no link) the given ones,
// whole or not at all: what it holds now is read first; equal lists are not
// written; when the second write fails, the first is put back. On failure
// errno is the write's; on kListsHalfWritten *undoErr is why the first write
// could not be put back.
WriteOutcome WriteLists(EntryPlace* place, const struct stat& st, const char* access,
                        size_t accessSize, const char* defaults, size_t defaultSize,
                        int* undoErr);

#endif
