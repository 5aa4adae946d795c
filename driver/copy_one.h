// The copy of one source/destination pair, and the report of its outcome.
#ifndef ACLGRAFT_DRIVER_COPY_ONE_H
#define ACLGRAFT_DRIVER_COPY_ONE_H

// 1: go on with the walk; 0: stop it. Never writes onto a link.
int CopyOne(const char* srcName, const char* dstName);

// The system's text for the thread's last-error code, or "<unknown error>".
// One static buffer, overwritten by each call.
const char* LastErrorText();

// The failure lines, each followed by LastErrorText(). A pair reported this
// way counts as failed: the run's exit status says so.
void ReportReadFailure(const char* dirPart, const char* name);
void ReportWriteFailure(const char* dstName);

// Reports dstName as a link that is not written to; the result is CopyOne's.
int RefuseLink(const char* dstName);

// The walk-level failure lines.
void ReportCannotFind(const char* pattern);
void ReportWildcardMismatch(const char* srcPattern, const char* dstPattern);

// 1 once any failure line was printed.
int AnyFailureReported();
void ClearFailureReports();

#endif
