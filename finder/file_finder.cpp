#include "finder/file_finder.h"

#include <cstring>

namespace {

// Whether the character before position k ends a directory part.
bool EndsDirectoryPart(const char* pattern, size_t k) {
  const char c = pattern[k - 1];
  if (c == '/' || c == ACLGRAFT_SEP) return true;
  return ACLGRAFT_DRIVES && k == 2 && c == ':';  // "C:x": in drive C's current directory
}

int IsDotEntry(const char* name) {
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

}  // namespace

int FileFinder::First(const char* pattern, char* outPath, int maxLen) {
  if (pattern == nullptr || outPath == nullptr || maxLen < 1) return 0;
  Close();
  nameTooLong = 0;
  HANDLE handle = FindFirstFileA(pattern, &findData);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  findHandle = handle;
  while (IsDotEntry(findData.cFileName)) {
    if (!FindNextFileA(findHandle, &findData)) {
      Close();  // leaves the code FindNextFileA set: an empty directory
      return 0;
    }
  }
  const size_t length = strlen(pattern);
  dirPrefix = static_cast<char*>(LocalAlloc(LMEM_FIXED, length + 1));
  if (dirPrefix == nullptr) {
    Close();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  memcpy(dirPrefix, pattern, length + 1);
  dirPrefix[DirectoryPartLength(pattern)] = '\0';
  return Join(outPath, maxLen);
}

int FileFinder::Next(char* outPath, int maxLen) {
  if (findHandle == nullptr || outPath == nullptr || maxLen < 1) return 0;
  nameTooLong = 0;
  do {
    if (!FindNextFileA(findHandle, &findData)) return 0;
  } while (IsDotEntry(findData.cFileName));
  return Join(outPath, maxLen);
}

int FileFinder::Join(char* outPath, int maxLen) {
  const size_t prefixLength = strlen(dirPrefix);
  const size_t nameLength = strlen(findData.cFileName);
  if (prefixLength + nameLength > static_cast<size_t>(maxLen)) {
    nameTooLong = 1;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  memcpy(outPath, dirPrefix, prefixLength);
  memcpy(outPath + prefixLength, findData.cFileName, nameLength + 1);
  return 1;
}

void FileFinder::Close() {
  if (findHandle != nullptr) {
    FindClose(findHandle);  // a success leaves the last-error code alone
    findHandle = nullptr;
  }
  if (dirPrefix != nullptr) {
    LocalFree(dirPrefix);
    dirPrefix = nullptr;
  }
}

DWORD FileFinder::Attributes() const {
  return findHandle != nullptr ? findData.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

DWORD FileFinder::ReparseTag() const {
  return findHandle != nullptr && (findData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
             ? findData.dwReserved0
             : 0;
}

size_t DirectoryPartLength(const char* pattern) {
  size_t k = strlen(pattern);
  while (k > 0 && !EndsDirectoryPart(pattern, k)) --k;
  return k;
}

int IsDirectoryAttr(DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
}

int IsLinkAttr(DWORD attributes, DWORD reparseTag) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  return (reparseTag & 0x20000000) != 0 ? 1 : 0;  // the name-surrogate bit of a reparse tag
}

int IsLinkName(const char* name) {
  DWORD tag = 0;
  const DWORD attributes = GetEntryAttributesA(name, &tag);
  return IsLinkAttr(attributes, tag);
}
