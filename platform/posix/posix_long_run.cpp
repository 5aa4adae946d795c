// What a person watching a long run sees on standard error: a terminal's
// width and the writes there, the clock, and the match of -x's patterns.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/name_match.h"
#include "platform/platform.h"

BOOL OpenStatusTerminal(LPDWORD sharesOutput) {
  *sharesOutput = 0;
  if (!isatty(STDERR_FILENO)) return 0;
  struct stat err;
  struct stat out;
  *sharesOutput = fstat(STDERR_FILENO, &err) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
                  S_ISCHR(out.st_mode) && out.st_rdev == err.st_rdev;
  return 1;
}

DWORD GetStatusColumns() {
  // A run in the background would draw over what the person is doing in
  // the foreground.
  const pid_t foreground = tcgetpgrp(STDERR_FILENO);
  if (foreground < 0 || foreground != getpgrp()) return 0;
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

BOOL WriteStatusA(LPCSTR text, DWORD length) {
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return 0;
    text += written;
    length -= static_cast<DWORD>(written);
  }
  return 1;
}

ULONGLONG GetTickCount64() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u +
         static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

BOOL MatchEntryNameA(LPCSTR pattern, LPCSTR name) { return MatchName(pattern, name); }
