#include "driver/copy_one.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "driver/long_run.h"
#include "driver/output.h"
#include "driver/run_options.h"
#include "platform/link_policy.h"
#include "security/file_security.h"

PairResult ReadFailure(const char* dirPart, const char* name) {
  // Taken before the names are formatted, since that work may change the last-error code.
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

PairResult CannotFind(const char* pattern) {
  return {FormatLine("Cannot find file \"%s\"\n", PrintableName(pattern).c_str()), 1, 0};
}

PairResult WildcardMismatch(const char* srcPattern, const char* dstPattern) {
  return {FormatLine("The two sets of wildcards \"%s\" and \"%s\" do not match\n",
                     PrintableName(srcPattern).c_str(), PrintableName(dstPattern).c_str()),
          1, 0};
}

ErrorText LastErrorText() {
  const DWORD code = GetLastError();
  ErrorText error;
  // A system without a text of its own for the link refusal (Wine) tells
  // it with Windows' words.
  snprintf(error.text, sizeof error.text, "%s",
           code == kLinkRefusal ? "The create operation stopped after reaching a symbolic link."
                                : "<unknown error>");
  // The text set above stays when the system has none for the code.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, error.text, 1023, nullptr);
  return error;
}

void Report(WalkState& walk, const PairResult& result) {
  walk.Count(result);
  // The status line must leave the screen before the pair's line is written there.
  if (!result.line.empty() && walk.status != nullptr) walk.status->BeforeOutput();
  if (!result.line.empty()) WriteOutputA(result.line.data(), static_cast<DWORD>(result.line.size()));
}

void MemoryFailure::Make(const char* name, const char* all) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  const ErrorText error = LastErrorText();
  const char format[] = "Error reading descriptor for %s%s: %s\n";
  const int length = snprintf(line_, sizeof line_, format, name, all, error.text);
  longer_.clear();
  if (length >= static_cast<int>(sizeof line_)) {
    try {
      longer_ = FormatLine(format, name, all, error.text);
    } catch (const std::bad_alloc&) {
      // The line stays cut short at its room's end.
    }
  }
  // No name can end the line or move a terminal's cursor.
  char* const line = longer_.empty() ? line_ : &longer_[0];
  const size_t size = strlen(line);
  for (size_t i = 0; i + 1 < size; ++i) {
    const unsigned char byte = static_cast<unsigned char>(line[i]);
    if (byte < 32 || byte == 127) line[i] = '?';
  }
}

void MemoryFailure::Report(WalkState& walk) const {
  PairResult failed;  // counted with no text of its own: nothing to allocate
  failed.failed = 1;
  walk.Count(failed);
  if (walk.status != nullptr) walk.status->BeforeOutput();
  const char* const line = longer_.empty() ? line_ : longer_.c_str();
  WriteOutputA(line, static_cast<DWORD>(strlen(line)));
}

PairResult LinkRefusal(const char* dstName) {
  // No write was tried, so the code is set by hand for WriteFailure to find.
  SetLastError(kLinkRefusal);
  return WriteFailure(dstName);
}

void CopyPair(const char* srcName, DWORD srcAttributes, const char* dstName, PairResult* result) {
  // The pair's line is made before anything is written: a pair that is
  // written always has its line, even when memory runs out meanwhile.
  std::string line;
  if (!RunOptions.quiet) {
    line = FormatLine("%s - %s\n", PrintableName(srcName).c_str(), PrintableName(dstName).c_str());
  }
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
  // A dry run over an unchanged pair leaves the line empty: Report still counts the pair but
  // prints nothing. The swap takes no memory, so nothing can throw here after the write.
  if (listed) {
    result->line.swap(line);
  } else {
    result->line.clear();
  }
}

int CopyOne(WalkState& walk, const char* srcName, DWORD srcAttributes, const char* dstName) {
  PairResult result;
  CopyPair(srcName, srcAttributes, dstName, &result);
  Report(walk, result);
  // A failed pair stops the walk unless continueOnError is set; an unchanged pair is no failure.
  return result.failed ? RunOptions.continueOnError : 1;
}
