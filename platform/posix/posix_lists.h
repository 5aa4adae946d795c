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

enum EntryKind { kKindUnknown, kKindDirectory, kKindOther };

struct EntryLists {
  size_t accessSize;
  size_t defaultSize;  // 0: no default list
  bool aclsSupported;  // false on a file system without ACLs: the mode is all
  EntryKind kind;      // as far as the reads had to find out
  char access[kMaxListValue];
  char defaults[kMaxListValue];
};

// Reads place's lists into out. noDefault: the caller knows the entry is no
// directory. The entry's type is asked for only where its lists leave it
// open and it matters: a file gives no default list (ENODATA), as a
// directory without one does. 0 with errno set; ELOOP for a link.
int ReadLists(const EntryPlace& place, bool noDefault, EntryLists* out);

enum WriteOutcome { kListsDone, kListsFailed, kListsHalfWritten, kListsNeedTheDirectory };

// Makes the lists of the entry at place the given ones, whole or not at
// all: what it holds now is read first; equal lists are not written (a file
// takes no default list); when the second write fails, the first is put
// back. Both lists are written only through the directory itself
// (EntryPlace::FindDirectory), so that a rename between the writes cannot
// give them to two directories: at a place by name that would need both,
// nothing is written and the outcome is kListsNeedTheDirectory.
// *changed tells whether they differed. compareOnly: nothing is
// written, and a list that the entry's file system could not take fails as
// its write would. On failure errno is the write's; on kListsHalfWritten
// *undoErr is why the first write could not be put back.
// noDefault: the caller knows the entry is no directory, and asks it for
// no default list.
WriteOutcome WriteLists(const EntryPlace& place, const char* access, size_t accessSize,
                        const char* defaults, size_t defaultSize, bool noDefault,
                        bool compareOnly, bool* changed, int* undoErr);

#endif
