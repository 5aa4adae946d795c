#include "finder/file_finder.h"

#include <cstring>

#include "platform/link_policy.h"
#include "platform/name_match.h"

namespace {

int IsDotEntry(const char* name) {
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// A pattern whose last component is empty (a trailing separator, a bare
// drive "C:", the root), "." or "..": it names that directory itself, which
// no listing of its parent reports as such.
bool NamesDirectoryItself(const char* pattern) {
  const char* leaf = pattern + DirectoryPartLength(pattern);
  return (*leaf == '\0' && leaf != pattern) || IsDotEntry(leaf);
}

// Windows matches a pattern against short (8.3) names too; an entry whose
// own name does not match, and that came only through its short name, is no
// match of the walk.
bool MatchedOnlyByShortName(const char* leafPattern, const WIN32_FIND_DATAA& record) {
  return record.cAlternateFileName[0] != '\0' &&
         !MatchNameIgnoringCase(leafPattern, record.cFileName) &&
         MatchNameIgnoringCase(leafPattern, record.cAlternateFileName);
}

// The entries a search hands on: neither the dot entries nor short-name matches.
bool PassedOver(const char* leafPattern, const WIN32_FIND_DATAA& record) {
  return IsDotEntry(record.cFileName) || MatchedOnlyByShortName(leafPattern, record);
}

}  // namespace

int FileFinder::First(const char* pattern, std::string* outPath) {
  if (pattern == nullptr || outPath == nullptr) return 0;
  Close();
  if (NamesDirectoryItself(pattern)) return FirstOfItself(pattern, outPath);
  HANDLE handle = FindFirstEntryA(pattern, &findData);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  findHandle = handle;
  const size_t dirPart = DirectoryPartLength(pattern);
  while (Skips(pattern + dirPart)) {
    if (!FindNextEntryA(findHandle, &findData)) {
      Close();  // leaves the code FindNextEntryA set: an empty directory
      return 0;
    }
  }
  // The last component, for the later matches.
  const size_t leafLength = strlen(pattern + dirPart);
  leafPattern = static_cast<char*>(LocalAlloc(LMEM_FIXED, leafLength + 1));
  if (leafPattern == nullptr) {
    Close();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  memcpy(leafPattern, pattern + dirPart, leafLength + 1);
  dirLength = dirPart;
  outPath->assign(pattern, dirPart);
  return Join(outPath);
}

int FileFinder::FirstOfItself(const char* pattern, std::string* outPath) {
  DWORD tag = 0;
  const DWORD attributes = GetEntryAttributesA(pattern, &tag);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  if (!IsDirectoryAttr(attributes) && !IsLinkAttr(attributes, tag)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  memset(&findData, 0, sizeof findData);
  findData.dwFileAttributes = attributes;
  findData.dwReserved0 = tag;
  namesItself = 1;
  outPath->assign(pattern);
  return 1;
}

int FileFinder::Next(std::string* outPath) {
  if (namesItself) {
    SetLastError(ERROR_NO_MORE_FILES);
    return 0;
  }
  if (findHandle == nullptr || outPath == nullptr) return 0;
  do {
    if (!FindNextEntryA(findHandle, &findData)) return 0;
  } while (Skips(leafPattern));
  return Join(outPath);
}

bool FileFinder::Skips(const char* leaf) {
  if (!PassedOver(leaf, findData)) return false;
  shortNamesPassed += !IsDotEntry(findData.cFileName);
  return true;
}

int FileFinder::Join(std::string* outPath) {
  outPath->resize(dirLength);
  outPath->append(findData.cFileName);
  return 1;
}

void FileFinder::Close() {
  if (findHandle != nullptr) {
    FindClose(findHandle);  // a success leaves the last-error code alone
    findHandle = nullptr;
  }
  if (leafPattern != nullptr) {
    LocalFree(leafPattern);
    leafPattern = nullptr;
  }
  dirLength = 0;
  namesItself = 0;
}

DWORD FileFinder::Attributes() const {
  return IsOpen() ? findData.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

DWORD FileFinder::ReparseTag() const {
  return IsOpen() && (findData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
             ? findData.dwReserved0
             : 0;
}

int IsDirectoryAttr(DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
}
