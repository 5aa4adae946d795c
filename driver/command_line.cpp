#include "driver/command_line.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "driver/copy_one.h"
#include "driver/copy_tree.h"
#include "driver/long_run.h"
#include "driver/output.h"
#include "driver/parallel_walk.h"
#include "platform/path_parts.h"

namespace {

const char kUsage[] = "Syntax: Aclgraft [-d -q -e] <from> <to>\n";

int IsFlag(const char* argument) {
  return argument[0] == '-' || (ACLGRAFT_SLASH_FLAGS && argument[0] == '/');
}

// 1 when the platform takes the operand as a name.
int FitsOperand(const char* operand) {
  if (OperandLength(operand) > kLongestOperand) {
    Print("The name \"%s\" is longer than %d " ACLGRAFT_OPERAND_UNITS "\n",
          PrintableName(operand).c_str(), static_cast<int>(kLongestOperand));
    return 0;
  }
  return 1;
}

constexpr int kMostThreads = 64;

// The count of "-jN" (the processors' for "-j" alone), or 0 when the rest of
// the argument is no count from 1 to kMostThreads.
int ThreadCount(const char* rest) {
  if (*rest == '\0') {
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors == 0) return 1;
    return processors > kMostThreads ? kMostThreads : static_cast<int>(processors);
  }
  int count = 0;
  for (const char* c = rest; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    count = count * 10 + (*c - '0');
    if (count > kMostThreads) return 0;
  }
  return count;
}

// A dry run is the one flag whose loss turns a look into a write, so it is
// never taken from a word that also holds others: a word that starts with n
// must be n alone (-nd, -nqd are refused), and a longer word with an n after
// its second character (-dn, -en) is refused rather than read by its second
// character.
int JoinsDryRun(const char* argument) {
  if ((argument[1] == 'n' || argument[1] == 'N') && argument[2] != '\0') return 1;
  if (argument[1] == '\0' || argument[2] == '\0') return 0;
  return strpbrk(argument + 2, "nN") != nullptr;
}

}  // namespace

int ParseCommandLine(int argc, const char* const* argv, const char** src, const char** dst) {
  RunOptions.recurse = 0;
  RunOptions.quiet = 0;
  RunOptions.continueOnError = 0;
  RunOptions.dryRun = 0;
  RunOptions.threads = 1;
  RunOptions.backup = 0;
  RunOptions.exclude.clear();
  int i = 1;
  for (; i < argc && IsFlag(argv[i]); ++i) {
    if (argv[i][1] == 'x' || argv[i][1] == 'X') {
      // The rest of the word is the pattern, whatever letters it holds.
      if (!AddExclusion(argv[i])) return kExitUsage;
      continue;
    }
    if (JoinsDryRun(argv[i])) {
      Print("The flag \"%s\" joins n to other letters: give each flag on its own (%cd %cn)\n",
            PrintableName(argv[i]).c_str(), argv[i][0], argv[i][0]);
      return kExitUsage;
    }
    switch (argv[i][1]) {
      case 'd':
      case 'D':
        RunOptions.recurse = 1;
        break;
      case 'q':
      case 'Q':
        RunOptions.quiet = 1;
        break;
      case 'e':
      case 'E':
        RunOptions.continueOnError = 1;
        break;
      case 'n':
      case 'N':
        RunOptions.dryRun = 1;
        break;
      case 'b':
      case 'B':
        if (!ACLGRAFT_BACKUP_PRIVILEGES) {
          Print("The flag \"%s\" is for Windows: here root reads and writes every access list "
                "without it\n",
                PrintableName(argv[i]).c_str());
          return kExitUsage;
        }
        RunOptions.backup = 1;
        break;
      case 'j':
      case 'J': {
        const int count = ThreadCount(argv[i] + 2);
        if (count == 0) {
          Print("The thread count in \"%s\" is not a number from 1 to %d\n",
                PrintableName(argv[i]).c_str(), kMostThreads);
          return kExitUsage;
        }
        RunOptions.threads = count;
        break;
      }
      case '?':
        Print("%s", kUsage);
        return kExitCopied;
      default:
        Print("Unknown flag \"%s\"\n", PrintableName(argv[i]).c_str());
        return kExitUsage;
    }
  }
  if (argc - i != 2) {
    Print("%s", kUsage);
    return kExitUsage;
  }
  if (!FitsOperand(argv[i]) || !FitsOperand(argv[i + 1])) return kExitUsage;
  *src = argv[i];
  *dst = argv[i + 1];
  return kRunWalk;
}

namespace {

// Standard output could not take every line: the run did not report what
// it did, whatever else it did. A stop signal that came while the last lines
// went out (SIGPIPE from a reader that had what it wanted) ends the run as
// one that came during the walk does.
int WithOutputChecked(int status, bool walked) {
  const int lost = !FlushOutput();
  const int signal = walked ? PendingInterrupt() : 0;
  if (signal != 0) return kExitInterrupted + signal;
  return lost && (status == kExitCopied || status == kExitDiffers) ? kExitFailed : status;
}

#if ACLGRAFT_BACKUP_PRIVILEGES
// -b: the privileges go to the whole run before it names its operands, or
// nothing is read at all.
int WithBackupPrivileges() {
  LPCSTR missing = nullptr;
  if (EnableBackupPrivileges(&missing)) return 1;
  if (missing != nullptr) {
    Print("-b needs %s, which this account does not hold: run it elevated, as an "
          "administrator or a member of Backup Operators\n",
          missing);
  } else {
    const ErrorText error = LastErrorText();
    Print("Cannot enable the backup and restore privileges for -b: %s\n", error.text);
  }
  return 0;
}
#endif

int Walk(const char* src, const char* dst, const InlineSchedule* schedule) {
#if ACLGRAFT_BACKUP_PRIVILEGES
  if (RunOptions.backup && !WithBackupPrivileges()) return kExitUsage;
#endif
  WalkState walk;
  HoldInterrupts();
  if (!SetWalkOperandsA(src, dst)) {
    // Nothing is read: the platform cannot reach the trees safely here.
    const ErrorText error = LastErrorText();
    Print("Cannot start the walk: %s\n", error.text);
    return kExitFailed;
  }
  StatusLine status;
  if (status.Shown()) walk.status = &status;
  if (RunOptions.threads > 1 || schedule != nullptr) {
    CopyTreeInParallel(walk, src, dst, RunOptions.threads, schedule);
  } else {
    CopyTree(walk, src, dst);
  }
  SetWalkOperandsA(nullptr, nullptr);
  status.Finish(walk.counts);
  const int signal = PendingInterrupt();
  if (signal != 0) return kExitInterrupted + signal;
  if (walk.failed) return kExitFailed;
  return RunOptions.dryRun && walk.differed ? kExitDiffers : kExitCopied;
}

}  // namespace

int RunAclgraft(int argc, const char* const* argv, const InlineSchedule* schedule) {
  const char* src = nullptr;
  const char* dst = nullptr;
  int status = ParseCommandLine(argc, argv, &src, &dst);
  const bool walked = status == kRunWalk;
  status = WithOutputChecked(walked ? Walk(src, dst, schedule) : status, walked);
  return status;
}
