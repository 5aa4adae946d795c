#include "driver/copy_one.h"

#include <cstdio>
#include <cstdlib>

#include "driver/output.h"
#include "driver/parallel_walk.h"
#include "driver/run_options.h"
#include "platform/link_policy.h"
#include "security/file_security.h"

namespace {

PairResult ReadFailure(const char* dirPart, const char* name) {
  const ErrorText error = LastErrorText();
  const std::string shown = PrintableName(dirPart) + PrintableName(name);
  return {FormatLine("Error reading descriptor for %s: %s\n", shown.c_str(), error.text), 1, 0};
}

PairResult WriteFailure(const char* dstName) {
  const ErrorText error = LastErrorText();
  return {FormatLine("Error writing descriptor to %s: %s\n", PrintableName(dstName).c_str(),
                     error.text),
          1, 0};
}

}  // namespace

ErrorText LastErrorText() {
  const DWORD code = GetLastError();
  ErrorText error;
  // A system without a text of its own for the link refusal (Wine) tells
  // it with Windows' words.
  snprintf(error.text, sizeof error.text, "%s",
           code == kLinkRefusal ? "The create operation stopped after reaching a symbolic link."
                                : "<unknown error>");
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, error.text, 1023, nullptr);
  return error;
}

void Report(WalkState& walk, const PairResult& result) {
  if (walk.parallel != nullptr) {
    walk.parallel->Line(result);
    return;
  }
  if (result.failed) walk.failed = 1;
  if (result.changed) walk.differed = 1;
  if (!result.line.empty()) WriteOutputA(result.line.data(), static_cast<DWORD>(result.line.size()));
}

void ReportReadFailure(WalkState& walk, const char* dirPart, const char* name) {
  Report(walk, ReadFailure(dirPart, name));
}

void ReportWriteFailure(WalkState& walk, const char* dstName) {
  Report(walk, WriteFailure(dstName));
}

void ReportCannotFind(WalkState& walk, const char* pattern) {
  Report(walk, {FormatLine("Cannot find file \"%s\"\n", PrintableName(pattern).c_str()), 1, 0});
}

void ReportWildcardMismatch(WalkState& walk, const char* srcPattern, const char* dstPattern) {
  Report(walk, {FormatLine("The two sets of wildcards \"%s\" and \"%s\" do not match\n",
                           PrintableName(srcPattern).c_str(), PrintableName(dstPattern).c_str()),
                1, 0});
}

int RefuseLink(WalkState& walk, const char* dstName) {
  SetLastError(kLinkRefusal);
  ReportWriteFailure(walk, dstName);
  return RunOptions.continueOnError;
}

void CopyPair(const char* srcName, DWORD srcAttributes, const char* dstName, PairResult* result) {
  if (getenv("NOPAIR")) { result->failed = 0; return; }
  FileSecurity security;
  if (!security.Read(srcName, srcAttributes)) {
    *result = ReadFailure("", srcName);
    return;
  }
  int changed = 0;
  if (!security.Write(dstName, RunOptions.dryRun, &changed)) {
    *result = WriteFailure(dstName);
    return;
  }
  result->failed = 0;
  result->changed = changed;
  // A dry run names only the pairs that a run would change.
  const int listed = RunOptions.dryRun ? changed : 1;
  if (listed && !RunOptions.quiet) {
    result->line =
        FormatLine("%s - %s\n", PrintableName(srcName).c_str(), PrintableName(dstName).c_str());
  } else {
    result->line.clear();
  }
}

int CopyOne(WalkState& walk, const char* srcName, DWORD srcAttributes, const char* dstName) {
  if (walk.parallel != nullptr) {
    walk.parallel->Pair(srcName, srcAttributes, dstName);
    return 1;
  }
  PairResult result;
  CopyPair(srcName, srcAttributes, dstName, &result);
  Report(walk, result);
  return result.failed ? RunOptions.continueOnError : 1;
}
