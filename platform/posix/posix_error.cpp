#include "platform/posix/posix_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct CodePair {
  int err;
  DWORD code;
};

// The errnos that the walk tells apart by their Win32 names. Each errno has
// one code and each code one errno, so that the code alone, set again on
// whichever thread, still gives the system's own text for the failure.
const CodePair kCodes[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EROFS, 19},   // ERROR_WRITE_PROTECT
    {EBUSY, 170},  // ERROR_BUSY
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOSPC, 112},  // ERROR_DISK_FULL
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ELOOP, ERROR_STOPPED_ON_SYMLINK},
    {EIO, 1117},  // ERROR_IO_DEVICE
};

// Codes the layer and the walk set by name, for no failed call: the text
// they are told with.
const CodePair kNamedCodes[] = {
    {ENOENT, ERROR_PATH_NOT_FOUND},   {ENOENT, ERROR_NO_MORE_FILES},
    {ENOMEM, ERROR_OUTOFMEMORY},      {EINVAL, ERROR_BAD_PATHNAME},
    {EINVAL, ERROR_INVALID_NAME},     {EINVAL, ERROR_INVALID_SECURITY_DESCR},
};

// Every other errno is its own code, under the bit that Win32 leaves to
// applications.
constexpr DWORD kOwnCodeBit = 0x20000000;

// Refused every way of reaching an entry (posix_xattr.h): not an errno.
constexpr DWORD kNoWayCode = kOwnCodeBit | 0x20000;
const char kNoWayText[] =
    "the system refuses every way to reach an entry without following a link (the *xattrat "
    "calls, a current directory for each thread, /proc/self/fd)";

// A pair left half-written carries both errnos in its code: the write's in
// bits 8 to 15, the failed undo's in bits 0 to 7 (errnos stay below 256).
constexpr DWORD kHalfWrittenCode = kOwnCodeBit | 0x10000;
constexpr DWORD kHalfWrittenMask = 0xFFFF0000;

thread_local DWORD lastError = 0;

int ErrnoForCode(DWORD code) {
  for (const CodePair& pair : kCodes) {
    if (pair.code == code) return pair.err;
  }
  for (const CodePair& pair : kNamedCodes) {
    if (pair.code == code) return pair.err;
  }
  if ((code & kOwnCodeBit) != 0 && (code & ~kOwnCodeBit) < 0x10000) {
    return static_cast<int>(code & ~kOwnCodeBit);
  }
  return 0;
}

DWORD CodeForErrno(int err) {
  for (const CodePair& pair : kCodes) {
    if (pair.err == err) return pair.code;
  }
  return kOwnCodeBit | static_cast<DWORD>(err);
}

// The errno's text, or null for a number that is no errno.
const char* TextOf(int err) { return err > 0 ? strerrordesc_np(err) : nullptr; }

}  // namespace

void SetLastErrorFromErrno(int err) { lastError = CodeForErrno(err); }

void SetLastErrorHalfWritten(int writeErr, int undoErr) {
  lastError = kHalfWrittenCode | (static_cast<DWORD>(writeErr & 0xFF) << 8) |
              static_cast<DWORD>(undoErr & 0xFF);
}

void SetLastErrorNoWayToReach() { lastError = kNoWayCode; }

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD code, DWORD, LPSTR buffer, DWORD size,
                     va_list*) {
  const bool halfWritten = (code & kHalfWrittenMask) == kHalfWrittenCode;
  const char* text = code == kNoWayCode ? kNoWayText
                     : TextOf(halfWritten ? static_cast<int>((code >> 8) & 0xFF)
                                          : ErrnoForCode(code));
  const char* undoText = halfWritten ? TextOf(static_cast<int>(code & 0xFF)) : nullptr;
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
