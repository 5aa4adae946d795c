// The layer's last-error code: a Win32-style code that remembers the errno it
// came from, so that FormatMessageA can give the system's own text for it.
#ifndef ACLGRAFT_PLATFORM_POSIX_ERROR_H
#define ACLGRAFT_PLATFORM_POSIX_ERROR_H

#include "platform/platform.h"

// Sets the last-error code for err and keeps err beside it.
void SetLastErrorFromErrno(int err);

// A write that failed with writeErr after an earlier one had changed the
// entry, which could not be put back (undoErr): its text tells both.
void SetLastErrorHalfWritten(int writeErr, int undoErr);

#endif
