// The attributes of one entry, and the directory search of the walk: both
// through the held directories of platform/win/win_places.h. A search lists
// its directory through a handle of its own and hands on the entries whose
// long name the program's own rule matches ('?' exactly one character, '*'
// any run, regardless of case), whatever the system's own matching would
// have taken.
#include <cstring>
#include <new>
#include <utility>

#include "platform/name_match.h"
#include "platform/path_parts.h"
#include "platform/platform.h"
#include "platform/win/win_places.h"

extern "C" WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR);

namespace {

wchar_t Upper(wchar_t c) { return RtlUpcaseUnicodeChar(c); }

// A listing, through the directory's held handle or one of its own.
struct Search {
  Search(HANDLE listing, HeldHandle listed, bool borrowed)
      : handle(borrowed ? INVALID_HANDLE_VALUE : listing),
        query(listing, nullptr),
        dirHeld(std::move(listed)),
        borrows(borrowed) {}
  ~Search() {
    if (borrows) EndListing(dirHeld);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  FileHandle handle;  // the listing's own, when it has one
  DirectoryQuery query;
  std::wstring pattern;   // the last component, as UTF-16
  std::string dir;        // the pattern's directory part, as the walk spells it
  HeldHandle dirHeld;     // the directory listed
  bool borrows;           // whether it reads through dirHeld's own handle
};

// The listing's record in the program's code page. A name that does not fit
// is refused rather than cut short: a shorter name would be another entry.
bool Narrow(const WIN32_FIND_DATAW& wide, const std::wstring& name, WIN32_FIND_DATAA* record) {
  memset(record, 0, sizeof *record);
  record->dwFileAttributes = wide.dwFileAttributes;
  record->ftCreationTime = wide.ftCreationTime;
  record->ftLastAccessTime = wide.ftLastAccessTime;
  record->ftLastWriteTime = wide.ftLastWriteTime;
  record->nFileSizeHigh = wide.nFileSizeHigh;
  record->nFileSizeLow = wide.nFileSizeLow;
  record->dwReserved0 = wide.dwReserved0;
  std::string narrow;
  if (!NarrowText(name.data(), name.size(), &narrow)) return false;
  if (narrow.size() >= sizeof record->cFileName) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  memcpy(record->cFileName, narrow.c_str(), narrow.size() + 1);
  // A short name is ASCII; one that does not convert is left out.
  std::string alternate;
  if (NarrowText(wide.cAlternateFileName, wcslen(wide.cAlternateFileName), &alternate) &&
      alternate.size() < sizeof record->cAlternateFileName) {
    memcpy(record->cAlternateFileName, alternate.c_str(), alternate.size() + 1);
  }
  return true;
}

// Reads on to the next entry whose long name matches. A name that holds a
// separator is handed on as it is, and noted: no call reaches it.
BOOL NextMatch(Search* search, WIN32_FIND_DATAA* record) {
  WIN32_FIND_DATAW wide;
  std::wstring name;
  LONGLONG id = 0;
  for (;;) {
    if (!search->query.Next(&wide, &name, &id)) return 0;
    if (!MatchWideName(search->pattern.c_str(), name.c_str(), Upper)) continue;
    if ((wide.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      NoteListed(*search->dirHeld, name, id, wide.dwFileAttributes);
    }
    if (!Narrow(wide, name, record)) return 0;
    if (name.find_first_of(L"\\/") != std::wstring::npos) {
      NoteUnreachable(search->dir.data(), search->dir.size(), record->cFileName);
    }
    return 1;
  }
}

}  // namespace

DWORD GetEntryAttributesA(LPCSTR name, LPDWORD reparseTag) {
  *reparseTag = 0;
  EntryAt entry;
  WIN32_FIND_DATAW record;
  if (!FindEntry(name, kEitherName, &entry) || !ListedRecord(entry, &record)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  if ((record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *reparseTag = record.dwReserved0;
  }
  return record.dwFileAttributes;
}

HANDLE FindFirstEntryA(LPCSTR pattern, WIN32_FIND_DATAA* record) {
  const size_t dirLength = DirectoryPartLength(pattern);
  std::wstring leaf;
  if (!WideText(pattern + dirLength, strlen(pattern + dirLength), &leaf)) {
    return INVALID_HANDLE_VALUE;
  }
  if (leaf.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The directory part as an entry of its own: "dir\\*" is dir's listing.
  std::string dir(pattern, dirLength);
  dir += '.';
  EntryAt entry;
  if (!FindEntry(dir.c_str(), kSourceName, &entry)) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool borrowed = false;
  const HANDLE listing = OpenForListing(entry.parent, &borrowed);
  if (listing == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  Search* search = new (std::nothrow) Search(listing, entry.parent, borrowed);
  if (search == nullptr) {
    if (borrowed) {
      EndListing(entry.parent);
    } else {
      CloseHandle(listing);
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  search->pattern = leaf;
  search->dir.assign(pattern, dirLength);
  if (!NextMatch(search, record)) {
    const DWORD code = GetLastError();
    delete search;
    SetLastError(code == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : code);
    return INVALID_HANDLE_VALUE;
  }
  return search;
}

BOOL FindNextEntryA(HANDLE handle, WIN32_FIND_DATAA* record) {
  Search* search = static_cast<Search*>(handle);
  if (search == nullptr || search == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return NextMatch(search, record);
}

BOOL CloseEntrySearch(HANDLE handle) {
  Search* search = static_cast<Search*>(handle);
  if (search == nullptr || search == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const DWORD code = GetLastError();
  delete search;
  SetLastError(code);
  return 1;
}
