// A directory search for one pattern that hands out full names: the pattern's
// directory part as typed, followed by each matching entry's name.
#ifndef ACLGRAFT_FINDER_FILE_FINDER_H
#define ACLGRAFT_FINDER_FILE_FINDER_H

#include <cstddef>

#include "platform/path_parts.h"
#include "platform/platform.h"

class FileFinder {
 public:
  FileFinder() = default;
  ~FileFinder() { Close(); }
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  // 1 with the first full name in outPath (a pattern whose last component
  // is empty, "." or ".." names that directory: the one name is the pattern
  // as typed). Entries that matched only through a short (8.3) name are
  // passed over, as the dot entries are. 0 otherwise, with the reason in
  // the last-error code: ERROR_FILENAME_EXCED_RANGE when the first entry's
  // full name is longer than maxLen (the search then stays open, so that Next
  // goes on with the entries after it); any other code closes the search.
  int First(const char* pattern, char* outPath, int maxLen);

  // 1 with the next full name. 0 otherwise, with the search still open:
  // ERROR_NO_MORE_FILES at the end, ERROR_FILENAME_EXCED_RANGE for an entry
  // whose full name is too long (call Next again for the ones after it), or
  // the platform's code when the listing broke off.
  int Next(char* outPath, int maxLen);

  void Close();

  int IsOpen() const { return findHandle != nullptr || namesItself; }
  // 1 when the last First or Next refused the current entry for its length,
  // whatever code the platform itself may give.
  int NameTooLong() const { return nameTooLong; }
  DWORD Attributes() const;
  DWORD ReparseTag() const;
  // The entries passed over as short-name matches since the last call.
  unsigned TakePassedOver() {
    const unsigned taken = shortNamesPassed;
    shortNamesPassed = 0;
    return taken;
  }

  // The current entry's directory part and name, for reporting a name too
  // long to join; empty strings when no search is open.
  const char* DirPrefix() const { return dirPrefix != nullptr ? dirPrefix : ""; }
  const char* EntryName() const { return findHandle != nullptr ? findData.cFileName : ""; }

 private:
  int Join(char* outPath, int maxLen);
  // PassedOver, with a short-name match counted.
  bool Skips(const char* leaf);
  // A pattern that names a directory itself ("dir/", ".", "..", "/", "C:"):
  // that one entry, as typed, with its own attributes.
  int FirstOfItself(const char* pattern, char* outPath, int maxLen);

  HANDLE findHandle = nullptr;
  WIN32_FIND_DATAA findData = {};
  char* dirPrefix = nullptr;    // the directory part; the last component follows it
  char* leafPattern = nullptr;  // inside dirPrefix's block
  int nameTooLong = 0;
  int namesItself = 0;
  unsigned shortNamesPassed = 0;
};

// 0 for INVALID_FILE_ATTRIBUTES; otherwise 1 when the directory bit is set.
int IsDirectoryAttr(DWORD attributes);

#endif
