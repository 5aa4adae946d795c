// A directory search for one pattern that hands out full names: the pattern's
// directory part as typed, followed by each matching entry's name. The
// directory part lives in the caller's name, not in the finder: a walk that
// stands in many directories at once keeps each directory's name once.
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

  // 1 with the next full name. *outPath must begin with the directory part
  // (DirLength() characters) as First or the last Next left it; what
  // follows is replaced. 0 otherwise, with the search still open and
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

  // The length of the listing's directory part, as its pattern spells it: the
  // beginning of every full name it hands out. 0 when no listing is open.
  size_t DirLength() const { return findHandle != nullptr ? dirLength : 0; }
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
  size_t dirLength = 0;
  char* leafPattern = nullptr;  // the pattern's last component, for the later matches
  int namesItself = 0;
  unsigned shortNamesPassed = 0;
};

// 0 for INVALID_FILE_ATTRIBUTES; otherwise 1 when the directory bit is set.
int IsDirectoryAttr(DWORD attributes);

#endif
