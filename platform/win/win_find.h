// The walk's directory search: FindFirstFileA and FindNextFileA as they
// would be if every name below the walk's operands reached its entry as the
// file system holds it (platform/win/win_places.h). The search is closed
// with FindClose. A name that does not fit the record in the program's code
// page fails the call with ERROR_FILENAME_EXCED_RANGE.
#ifndef ACLGRAFT_PLATFORM_WIN_WIN_FIND_H
#define ACLGRAFT_PLATFORM_WIN_WIN_FIND_H

#include "platform/platform.h"

HANDLE FindFirstEntryA(LPCSTR pattern, WIN32_FIND_DATAA* record);
BOOL FindNextEntryA(HANDLE search, WIN32_FIND_DATAA* record);

#endif
