// The copy of one source/destination pair, and the report of its outcome.
#ifndef ACLGRAFT_DRIVER_COPY_ONE_H
#define ACLGRAFT_DRIVER_COPY_ONE_H

#include "platform/platform.h"

// 1: go on with the walk; 0: stop it. srcAttributes: the source's as its
// listing gave them. Never writes onto a link: the platform's write refuses
// one itself. Under -n the pair is compared and nothing is written.
int CopyOne(const char* srcName, DWORD srcAttributes, const char* dstName);

// The system's text for a code, or "<unknown error>".
struct ErrorText {
  char text[1024];
};
ErrorText LastErrorText();

// The failure lines, each followed by the system's text for the thread's
// last-error code. A pair reported this way counts as failed: the run's exit
// status says so.
void ReportReadFailure(const char* dirPart, const char* name);
void ReportWriteFailure(const char* dstName);

// Reports dstName as a link that is not written to; the result is CopyOne's.
int RefuseLink(const char* dstName);

// The walk-level failure lines.
void ReportCannotFind(const char* pattern);
void ReportWildcardMismatch(const char* srcPattern, const char* dstPattern);

// 1 once any failure line was printed.
int AnyFailureReported();
// 1 once any destination differed from its source (under -n: would change).
int AnyDifferenceFound();
void ClearFailureReports();

#endif
