#include "platform/posix/posix_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct CodePair {
  int err;
  DWORD code;
};

// The first row for a code gives its errno when the code is set without one.
const CodePair kCodes[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOENT, ERROR_NO_MORE_FILES},
    {EROFS, 19},   // ERROR_WRITE_PROTECT
    {EBUSY, 170},  // ERROR_BUSY
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOSPC, 112},  // ERROR_DISK_FULL
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {EINVAL, ERROR_BAD_PATHNAME},
    {EINVAL, ERROR_INVALID_NAME},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ELOOP, ERROR_STOPPED_ON_SYMLINK},
    {EIO, 1117},  // ERROR_IO_DEVICE
    {EINVAL, ERROR_INVALID_SECURITY_DESCR},
};

// Errnos without a Win32 counterpart keep their value under the bit that
// Win32 leaves to applications.
constexpr DWORD kOwnCodeBit = 0x20000000;

// A pair left half-written: not an errno at all.
constexpr DWORD kHalfWrittenCode = kOwnCodeBit | 0x10000;

struct LastError {
  DWORD code;
  int err;
  int undoErr;  // for kHalfWrittenCode: why the first write could not be put back
};

thread_local LastError lastError = {0, 0, 0};

int ErrnoForCode(DWORD code) {
  if (code == lastError.code && lastError.err != 0) return lastError.err;
  for (const CodePair& pair : kCodes) {
    if (pair.code == code) return pair.err;
  }
  if ((code & kOwnCodeBit) != 0 && (code & ~kOwnCodeBit) < 0x10000) {
    return static_cast<int>(code & ~kOwnCodeBit);
  }
  return 0;
}

// The Win32-style code the layer reports for err.
DWORD CodeForErrno(int err) {
  for (const CodePair& pair : kCodes) {
    if (pair.err == err) return pair.code;
  }
  return kOwnCodeBit | static_cast<DWORD>(err);
}

}  // namespace

void SetLastErrorFromErrno(int err) {
  lastError = {CodeForErrno(err), err, 0};
}

void SetLastErrorHalfWritten(int writeErr, int undoErr) {
  lastError = {kHalfWrittenCode, writeErr, undoErr};
}

DWORD GetLastError() { return lastError.code; }

void SetLastError(DWORD code) { lastError = {code, 0, 0}; }

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD code, DWORD, LPSTR buffer, DWORD size,
                     va_list*) {
  const bool halfWritten = code == kHalfWrittenCode && code == lastError.code;
  const int err = halfWritten ? lastError.err : ErrnoForCode(code);
  const char* text = err != 0 ? strerrordesc_np(err) : nullptr;
  const char* undoText = halfWritten ? strerrordesc_np(lastError.undoErr) : nullptr;
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || text == nullptr ||
      (halfWritten && undoText == nullptr) || buffer == nullptr || size == 0) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  const int length =
      halfWritten
          ? snprintf(buffer, size, "%s; what was written before it could not be put back: %s",
                     text, undoText)
          : snprintf(buffer, size, "%s", text);
  return static_cast<DWORD>(length < static_cast<int>(size) ? length : static_cast<int>(size) - 1);
}
