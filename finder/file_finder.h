// A directory search for one pattern that hands out full names: the pattern's
// directory part as typed, followed by each matching entry's name.
#ifndef ACLGRAFT_FINDER_FILE_FINDER_H
#define ACLGRAFT_FINDER_FILE_FINDER_H

#include <cstddef>
#include <string>

#include "platform/path_parts.h"
#include "platform/platform.h"

class FileFinder {
 public:
  FileFinder() = default;
  ~FileFinder() { Close(); }
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  // 1 with the first full name in *outPath, whatever its length (a pattern
  // whose last component is empty, "." or ".." names that directory: the
  // one name is the pattern as typed). Entries that matched only through a
  // short (8.3) name are passed over, as the dot entries are. 0 otherwise,
  // with the reason in the last-error code, the search closed and *outPath
  // as it was.
  int First(const char* pattern, std::string* outPath);

  // 1 with the next full name. 0 otherwise, with the search still open and
  // *outPath as it was: ERROR_NO_MORE_FILES at the end, or the platform's
  // code when the listing broke off.
  int Next(std::string* outPath);

  void Close();

  int IsOpen() const { return findHandle != nullptr || namesItself; }
  DWORD Attributes() const;
  DWORD ReparseTag() const;
  // The entries passed over as short-name matches since the last call.
  unsigned TakePassedOver() {
    const unsigned taken = shortNamesPassed;
    shortNamesPassed = 0;
    return taken;
  }

  // The listing's directory part, as its pattern spells it; empty when no
  // listing is open.
  const char* DirPrefix() const { return dirPrefix != nullptr ? dirPrefix : ""; }
  // The current entry's own name (its last component); empty when no
  // listing is open.
  const char* EntryName() const { return findHandle != nullptr ? findData.cFileName : ""; }

 private:
  int Join(std::string* outPath);
  // PassedOver, with a short-name match counted.
  bool Skips(const char* leaf);
  // A pattern that names a directory itself ("dir/", ".", "..", "/", "C:"):
  // that one entry, as typed, with its own attributes.
  int FirstOfItself(const char* pattern, std::string* outPath);

  HANDLE findHandle = nullptr;
  WIN32_FIND_DATAA findData = {};
  char* dirPrefix = nullptr;    // the directory part; the last component follows it
  char* leafPattern = nullptr;  // inside dirPrefix's block
  int namesItself = 0;
  unsigned shortNamesPassed = 0;
};

// 0 for INVALID_FILE_ATTRIBUTES; otherwise 1 when the directory bit is set.
int IsDirectoryAttr(DWORD attributes);

#endif
