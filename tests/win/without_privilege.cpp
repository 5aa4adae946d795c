// without_privilege PRIVILEGE PROGRAM [ARG...]: runs PROGRAM with a token
// that no longer holds PRIVILEGE (its own, with the privilege removed, which
// the child inherits), and ends with the child's status. Wine's token holds
// the backup and restore privileges; this is how a test shows an account
// without one. 125 when it cannot.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 3) {
    fputs("usage: without_privilege PRIVILEGE PROGRAM [ARG...]\n", stderr);
    return 125;
  }
  HANDLE token = nullptr;
  TOKEN_PRIVILEGES removed;
  removed.PrivilegeCount = 1;
  removed.Privileges[0].Attributes = SE_PRIVILEGE_REMOVED;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token) ||
      !LookupPrivilegeValueW(nullptr, argv[1], &removed.Privileges[0].Luid) ||
      !AdjustTokenPrivileges(token, FALSE, &removed, 0, nullptr, nullptr) ||
      GetLastError() != ERROR_SUCCESS) {
    fprintf(stderr, "without_privilege: cannot remove %ls: %lu\n", argv[1], GetLastError());
    return 125;
  }
  std::wstring line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(argv[2], &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    fprintf(stderr, "without_privilege: cannot start %ls: %lu\n", argv[2], GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
