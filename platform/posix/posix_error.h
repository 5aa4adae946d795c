// The layer's last-error code, one a thread: a Win32-style code that is its
// errno's own (one code per errno, one errno per code), so that
// FormatMessageA gives the system's own text for it wherever it is set
// again.
#ifndef ACLGRAFT_PLATFORM_POSIX_ERROR_H
#define ACLGRAFT_PLATFORM_POSIX_ERROR_H

#include "platform/platform.h"

// Sets the last-error code for err.
void SetLastErrorFromErrno(int err);

// A write that failed with writeErr after an earlier one had changed the
// entry, which could not be put back (undoErr): its text tells both.
void SetLastErrorHalfWritten(int writeErr, int undoErr);

// No way to reach an entry without following a link is allowed here.
void SetLastErrorNoWayToReach();

#endif
