// The backup and restore privileges, for a run with -b. The layer's opens
// carry backup intent in any case; enabled, these two make the system grant
// what those opens ask for whatever an entry's DACL says.
#include "platform/platform.h"
#include "platform/win/win_handle.h"

namespace {

struct Privilege {
  const wchar_t* name;
  LPCSTR printed;
};

const Privilege kNeeded[] = {{L"SeBackupPrivilege", "SeBackupPrivilege"},
                             {L"SeRestorePrivilege", "SeRestorePrivilege"}};
constexpr size_t kCount = sizeof kNeeded / sizeof kNeeded[0];

// Enables one privilege; *before: its state until now. A token that does not
// hold it is told only by ERROR_NOT_ALL_ASSIGNED after a call that succeeded.
bool Enable(HANDLE token, const wchar_t* name, TOKEN_PRIVILEGES* before) {
  TOKEN_PRIVILEGES wanted;
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid)) return false;
  DWORD length = 0;
  if (!AdjustTokenPrivileges(token, FALSE, &wanted, sizeof *before, before, &length)) {
    return false;
  }
  return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

}  // namespace

BOOL EnableBackupPrivileges(LPCSTR* missing) {
  *missing = nullptr;
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &opened)) {
    return 0;
  }
  const FileHandle token(opened);  // closed as any kernel handle is
  TOKEN_PRIVILEGES before[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    if (Enable(token.Get(), kNeeded[i].name, &before[i])) continue;
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_ALL_ASSIGNED) *missing = kNeeded[i].printed;
    // The run stops before it reads anything: what was enabled for it goes
    // back as it was.
    while (i-- > 0) AdjustTokenPrivileges(token.Get(), FALSE, &before[i], 0, nullptr, nullptr);
    SetLastError(code);
    return 0;
  }
  return 1;
}
