// The operations of the boundary that Win32 has no single call for.
#include <cstdio>
#include <cstring>

#include "platform/path_parts.h"
#include "platform/platform.h"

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

}  // namespace

DWORD GetEntryAttributesA(LPCSTR name, LPDWORD reparseTag) {
  *reparseTag = 0;
  char entry[MAX_PATH + 1];
  // A directory named as such (as typed: the user's choice) by its name.
  if (!EntryOf(name, entry)) return GetFileAttributesA(name);
  // A search for the name itself reports the entry, not what a link in its
  // last component leads to, and carries the reparse tag.
  WIN32_FIND_DATAA record;
  HANDLE search = FindFirstFileA(entry, &record);
  if (search == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  FindClose(search);
  if ((record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *reparseTag = record.dwReserved0;
  }
  return record.dwFileAttributes;
}


namespace {

volatile LONG pendingInterrupt = 0;

BOOL WINAPI RecordInterrupt(DWORD event) {
  const LONG signal = event == CTRL_C_EVENT ? 2 : event == CTRL_BREAK_EVENT ? 21 : 0;
  if (signal == 0) return FALSE;  // closing and logging off end the program as usual
  InterlockedCompareExchange(&pendingInterrupt, signal, 0);
  return TRUE;
}

}  // namespace

void HoldInterrupts() { SetConsoleCtrlHandler(RecordInterrupt, TRUE); }

int PendingInterrupt() { return static_cast<int>(InterlockedCompareExchange(&pendingInterrupt, 0, 0)); }

namespace {

UINT userCodePage = 0;  // the console's own code page while ours is in use

}  // namespace

void PrepareConsoleOutput() {
  DWORD mode;
  if (GetACP() != CP_UTF8 || !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;
  const UINT current = GetConsoleOutputCP();
  if (current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) userCodePage = current;
}

void RestoreConsoleOutput() {
  if (userCodePage == 0) return;
  fflush(stdout);
  SetConsoleOutputCP(userCodePage);
  userCodePage = 0;
}
