// The command line: "[-d -q -e] <from> <to>" (and -n, a dry run; -jN,
// N threads; -b on Windows, the backup and restore privileges), and -? for
// the usage line.
#ifndef ACLGRAFT_DRIVER_COMMAND_LINE_H
#define ACLGRAFT_DRIVER_COMMAND_LINE_H

#include "driver/run_options.h"

// The exit statuses.
constexpr int kExitCopied = 0;   // every matched pair copied, or -?
constexpr int kExitFailed = 1;   // the walk printed a failure line
constexpr int kExitUsage = 2;    // the command line was refused
constexpr int kExitDiffers = 3;  // -n: some destination would change, nothing failed
constexpr int kExitInterrupted = 128;  // plus the signal that ended the walk between pairs

// Returned by ParseCommandLine when the walk is to run.
constexpr int kRunWalk = -1;

// Sets RunOptions from the leading flags and points *src and *dst at the two
// operands in argv. kRunWalk when the walk is to run; otherwise the exit
// status to end with, after the usage or refusal line was printed.
int ParseCommandLine(int argc, const char* const* argv, const char** src, const char** dst);

struct InlineSchedule;

// The whole program: the command line, the walk, the exit status. schedule:
// for tests, the -j walk without threads, in the order it says.
int RunAclgraft(int argc, const char* const* argv, const InlineSchedule* schedule = nullptr);

#endif
