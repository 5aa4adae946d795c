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
