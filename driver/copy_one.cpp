#include "driver/copy_one.h"

#include <cstdio>

#include "driver/output.h"
#include "driver/run_options.h"
#include "platform/link_policy.h"
#include "security/file_security.h"

namespace {

int failureReported = 0;
int differenceFound = 0;

}  // namespace

ErrorText LastErrorText() {
  const DWORD code = GetLastError();
  ErrorText error;
  snprintf(error.text, sizeof error.text, "%s", "<unknown error>");
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, error.text, 1023, nullptr);
  return error;
}

void ReportReadFailure(const char* dirPart, const char* name) {
  failureReported = 1;
  const ErrorText error = LastErrorText();
  Print("Error reading descriptor for %s%s: %s\n", dirPart, name, error.text);
}

void ReportWriteFailure(const char* dstName) {
  failureReported = 1;
  const ErrorText error = LastErrorText();
  Print("Error writing descriptor to %s: %s\n", dstName, error.text);
}

void ReportCannotFind(const char* pattern) {
  failureReported = 1;
  Print("Cannot find file \"%s\"\n", pattern);
}

void ReportWildcardMismatch(const char* srcPattern, const char* dstPattern) {
  failureReported = 1;
  Print("The two sets of wildcards \"%s\" and \"%s\" do not match\n", srcPattern, dstPattern);
}

int RefuseLink(const char* dstName) {
  SetLastError(kLinkRefusal);
  ReportWriteFailure(dstName);
  return RunOptions.continueOnError;
}

int AnyFailureReported() { return failureReported; }

int AnyDifferenceFound() { return differenceFound; }

void ClearFailureReports() {
  failureReported = 0;
  differenceFound = 0;
}

int CopyOne(const char* srcName, DWORD srcAttributes, const char* dstName) {
  FileSecurity security;
  if (!security.Read(srcName, srcAttributes)) {
    ReportReadFailure("", srcName);
    return RunOptions.continueOnError;
  }
  int changed = 0;
  if (!security.Write(dstName, RunOptions.dryRun, &changed)) {
    ReportWriteFailure(dstName);
    return RunOptions.continueOnError;
  }
  if (changed) differenceFound = 1;
  // A dry run names only the pairs that a run would change.
  const int listed = RunOptions.dryRun ? changed : 1;
  if (listed && !RunOptions.quiet) Print("%s - %s\n", srcName, dstName);
  return 1;
}
