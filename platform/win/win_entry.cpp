// The operations of the boundary that Win32 has no single call for.
#include "platform/platform.h"

DWORD GetEntryAttributesA(LPCSTR name, LPDWORD reparseTag) {
  // A search for the name itself reports the entry, not what a link in its
  // last component leads to, and carries the reparse tag.
  WIN32_FIND_DATAA record;
  *reparseTag = 0;
  HANDLE search = FindFirstFileA(name, &record);
  if (search == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  FindClose(search);
  if ((record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *reparseTag = record.dwReserved0;
  }
  return record.dwFileAttributes;
}

BOOL SetWalkOperandsA(LPCSTR, LPCSTR) { return 1; }
