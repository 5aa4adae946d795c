// What a person watching a long run sees on standard error: the console's
// width and the writes there, and the match of -x's patterns by the rule of
// the walk's search.
#include <cstring>
#include <string>

#include "platform/name_match.h"
#include "platform/platform.h"
#include "platform/win/win_places.h"

extern "C" WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR);

namespace {

wchar_t Upper(wchar_t c) { return RtlUpcaseUnicodeChar(c); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

BOOL OpenStatusTerminal(LPDWORD sharesOutput) {
  *sharesOutput = 0;
  if (!IsConsole(GetStdHandle(STD_ERROR_HANDLE))) return 0;
  // A process has one console at most.
  *sharesOutput = IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)) ? 1 : 0;
  return 1;
}

DWORD GetStatusColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<DWORD>(columns) : 80;
}

BOOL WriteStatusA(LPCSTR text, DWORD length) {
  std::wstring wide;
  if (!WideText(text, length, &wide)) return 0;
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  const wchar_t* at = wide.data();
  size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, at, static_cast<DWORD>(left), &written, nullptr) || written == 0) {
      return 0;
    }
    at += written;
    left -= written;
  }
  return 1;
}

BOOL MatchEntryNameA(LPCSTR pattern, LPCSTR name) {
  std::wstring widePattern;
  std::wstring wideName;
  if (!WideText(pattern, strlen(pattern), &widePattern) ||
      !WideText(name, strlen(name), &wideName)) {
    return 0;
  }
  return MatchWideName(widePattern.c_str(), wideName.c_str(), Upper);
}
