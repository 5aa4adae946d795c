// The attributes of one entry, and the directory search of the walk: both
// reach names below the walk's operands as the file system holds them
// (platform/win/win_places.h).
#include <cstring>

#include "platform/path_parts.h"
#include "platform/platform.h"
#include "platform/win/win_places.h"

namespace {

// name without trailing separators, into entry; false when nothing of it is
// left but a root or a bare drive ("\\", "C:\\", "C:"), or its last component
// is "." or "..": no search reports such a directory as an entry.
bool EntryOf(LPCSTR name, char* entry) {
  size_t length = strlen(name);
  if (length > MAX_PATH) length = MAX_PATH;  // longer names are never entries
  length = WithoutTrailingSeparators(name, length);
  memcpy(entry, name, length);
  entry[length] = '\0';
  const char* last = entry + DirectoryPartLength(entry, length);
  return *last != '\0' && strcmp(last, ".") != 0 && strcmp(last, "..") != 0;
}

DWORD AttributesOf(const WIN32_FIND_DATAW& record, LPDWORD reparseTag) {
  if ((record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *reparseTag = record.dwReserved0;
  }
  return record.dwFileAttributes;
}

// The entry below a kept place, itself and not what a link in its last
// component leads to: its own record in a search, which carries the reparse
// tag.
DWORD AttributesBelowPlace(const EntryName& entry, LPDWORD reparseTag) {
  if (entry.IsPlaceItself()) return GetFileAttributesW(entry.Path());
  WIN32_FIND_DATAW record;
  if (!FindOwnRecord(entry.Path(), entry.Leaf(), &record)) return INVALID_FILE_ATTRIBUTES;
  return AttributesOf(record, reparseTag);
}

// The listing's record in the program's code page. A name that does not fit
// is refused rather than cut short: a shorter name would be another entry.
BOOL Narrow(const WIN32_FIND_DATAW& wide, WIN32_FIND_DATAA* record) {
  memset(record, 0, sizeof *record);
  record->dwFileAttributes = wide.dwFileAttributes;
  record->ftCreationTime = wide.ftCreationTime;
  record->ftLastAccessTime = wide.ftLastAccessTime;
  record->ftLastWriteTime = wide.ftLastWriteTime;
  record->nFileSizeHigh = wide.nFileSizeHigh;
  record->nFileSizeLow = wide.nFileSizeLow;
  record->dwReserved0 = wide.dwReserved0;
  record->dwReserved1 = wide.dwReserved1;
  if (WideCharToMultiByte(CP_ACP, 0, wide.cFileName, -1, record->cFileName,
                          sizeof record->cFileName, nullptr, nullptr) == 0) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  // A short name is ASCII; one that does not convert is left out.
  if (WideCharToMultiByte(CP_ACP, 0, wide.cAlternateFileName, -1, record->cAlternateFileName,
                          sizeof record->cAlternateFileName, nullptr, nullptr) == 0) {
    record->cAlternateFileName[0] = '\0';
  }
  return 1;
}

}  // namespace

DWORD GetEntryAttributesA(LPCSTR name, LPDWORD reparseTag) {
  *reparseTag = 0;
  EntryName below;
  if (!below.Resolve(name)) return INVALID_FILE_ATTRIBUTES;
  if (below.IsBelowPlace()) return AttributesBelowPlace(below, reparseTag);
  char entry[MAX_PATH + 1];
  // A directory named as such (as typed: the user's choice) by its name.
  if (!EntryOf(name, entry)) return GetFileAttributesA(name);
  WIN32_FIND_DATAA record;
  HANDLE search = FindFirstFileA(entry, &record);
  if (search == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  FindClose(search);
  if ((record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *reparseTag = record.dwReserved0;
  }
  return record.dwFileAttributes;
}

HANDLE FindFirstEntryA(LPCSTR pattern, WIN32_FIND_DATAA* record) {
  // A name is at most MAX_PATH characters, a search's pattern too, though
  // the wide calls would take more.
  if (strlen(pattern) > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  EntryName entry;
  if (!entry.Resolve(pattern)) return INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW wide;
  const HANDLE search = FindFirstFileW(entry.Path(), &wide);
  if (search == INVALID_HANDLE_VALUE) return search;
  if (!Narrow(wide, record)) {
    const DWORD code = GetLastError();
    FindClose(search);
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  }
  return search;
}

BOOL FindNextEntryA(HANDLE search, WIN32_FIND_DATAA* record) {
  WIN32_FIND_DATAW wide;
  return FindNextFileW(search, &wide) && Narrow(wide, record);
}
