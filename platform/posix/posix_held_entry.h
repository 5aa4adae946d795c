// One entry opened without following a link in its last component. What the
// attribute query looked at is kept for the write that follows it on the same
// name, so that the write reaches the very entry that was checked and the
// name is walked once.
#ifndef ACLGRAFT_PLATFORM_POSIX_HELD_ENTRY_H
#define ACLGRAFT_PLATFORM_POSIX_HELD_ENTRY_H

#include <sys/stat.h>

struct HeldEntry {
  int fd = -1;  // an O_PATH descriptor
  struct stat st;
};

// Opens name and keeps it, in place of whatever was kept before. 0 with
// errno set on failure.
int KeepEntry(const char* name, struct stat* st);

// The kept entry when it is name's, else name opened afresh; the caller
// closes entry->fd. 0 with errno set on failure.
int TakeEntry(const char* name, HeldEntry* entry);

#endif
