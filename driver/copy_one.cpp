#include "driver/copy_one.h"

#include <cstdio>

#include "driver/run_options.h"
#include "platform/link_policy.h"
#include "security/file_security.h"

namespace {

char errorText[1024];
int failureReported = 0;

}  // namespace

const char* LastErrorText() {
  const DWORD code = GetLastError();
  snprintf(errorText, sizeof errorText, "%s", "<unknown error>");
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, errorText, 1023, nullptr);
  return errorText;
}

void ReportReadFailure(const char* dirPart, const char* name) {
  failureReported = 1;
  const char* text = LastErrorText();
  printf("Error reading descriptor for %s%s: %s\n", dirPart, name, text);
}

void ReportWriteFailure(const char* dstName) {
  failureReported = 1;
  const char* text = LastErrorText();
  printf("Error writing descriptor to %s: %s\n", dstName, text);
}

void ReportCannotFind(const char* pattern) {
  failureReported = 1;
  printf("Cannot find file \"%s\"\n", pattern);
}

void ReportWildcardMismatch(const char* srcPattern, const char* dstPattern) {
  failureReported = 1;
  printf("The two sets of wildcards \"%s\" and \"%s\" do not match\n", srcPattern, dstPattern);
}

int RefuseLink(const char* dstName) {
  SetLastError(kLinkRefusal);
  ReportWriteFailure(dstName);
  return RunOptions.continueOnError;
}

int AnyFailureReported() { return failureReported; }

void ClearFailureReports() { failureReported = 0; }

int CopyOne(const char* srcName, const char* dstName) {
  FileSecurity security;
  if (!security.Read(srcName)) {
    ReportReadFailure("", srcName);
    return RunOptions.continueOnError;
  }
  if (RefusesDestination(dstName)) return RefuseLink(dstName);
  if (!security.Write(dstName)) {
    ReportWriteFailure(dstName);
    return RunOptions.continueOnError;
  }
  if (!RunOptions.quiet) printf("%s - %s\n", srcName, dstName);
  return 1;
}
