// The copy of one source/destination pair, and the lines of the walk.
#ifndef ACLGRAFT_DRIVER_COPY_ONE_H
#define ACLGRAFT_DRIVER_COPY_ONE_H

#include "driver/walk_state.h"
#include "platform/platform.h"

// Copies one pair (under -n compares it) and says what it came to, with its
// line; prints nothing. Safe on any thread: it keeps nothing between calls.
// srcAttributes: the source's as its listing gave them. Never writes onto a
// link: the platform's write refuses one itself.
void CopyPair(const char* srcName, DWORD srcAttributes, const char* dstName, PairResult* result);

// CopyPair, and its line printed or handed on. 1: go on with the walk;
// 0: stop it. Under -j the pair is queued and the answer is always 1.
int CopyOne(WalkState& walk, const char* srcName, DWORD srcAttributes, const char* dstName);

// Prints a pair's or a failure's line (under -j, hands it on in the walk's
// order) and counts it.
void Report(WalkState& walk, const PairResult& result);

// The system's text for the thread's last-error code, or "<unknown error>".
struct ErrorText {
  char text[1024];
};
ErrorText LastErrorText();

// The failure lines, each followed by the system's text for the thread's
// last-error code. A pair reported this way counts as failed: the run's exit
// status says so.
void ReportReadFailure(WalkState& walk, const char* dirPart, const char* name);
void ReportWriteFailure(WalkState& walk, const char* dstName);

// Reports dstName as a link that is not written to; the result is CopyOne's.
int RefuseLink(WalkState& walk, const char* dstName);

// The walk-level failure lines.
void ReportCannotFind(WalkState& walk, const char* pattern);
void ReportWildcardMismatch(WalkState& walk, const char* srcPattern, const char* dstPattern);

#endif
