// The entry that the last attribute query looked at, kept for the write that
// follows it on the same name: the write then acts in the very directory the
// check looked in, on the entry the check saw (on the fallback, through the
// very descriptor), and the name is resolved once.
#ifndef ACLGRAFT_PLATFORM_POSIX_POSIX_CHECKED_ENTRY_H
#define ACLGRAFT_PLATFORM_POSIX_POSIX_CHECKED_ENTRY_H

#include <sys/stat.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_tree.h"
#include "platform/posix/posix_xattr.h"

// The attributes and reparse tag the layer reports for an entry of this mode.
DWORD AttributesOfMode(mode_t mode, LPDWORD tag);

// Whether an entry of this mode is a link, as the link policy says.
bool IsLinkMode(mode_t mode);

struct CheckedEntry {
  std::string name;  // as the caller named it; empty when nothing is kept
  DirectoryRef dir;  // the parent, held
  EntryPlace place;
  struct stat st;
};

// Looks at name's entry without following a link and keeps it. Null with
// errno set when it cannot be reached.
CheckedEntry* CheckEntry(const char* name);

// The kept entry when it is name's, else name looked at afresh; null with
// errno set. The caller calls ForgetCheckedEntry when done with it.
CheckedEntry* EntryToWrite(const char* name);

void ForgetCheckedEntry();

// The type that a listing gave for the entry it handed out last. A source
// read that follows at once takes the entry's type from there: a file has
// no default list to ask for.
void NoteListedEntry(const DirectoryRef& dir, const char* name, mode_t type);
bool ListedAsNonDirectory(const HeldDirectory* dir, const std::string& name);

#endif
