// The command line from an arbitrary argument vector, against the flag table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/command_line.h"
#include "platform/path_parts.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// What the flag table says the arguments set, and where the operands start;
// -1 for -? (status 0) and -2 for an unknown flag (status 2).
int ReferenceScan(const std::vector<const char*>& argv, RunOptionFlags* flags) {
  *flags = {0, 0, 0, 0, 1, 0, {}};
  size_t i = 1;
  for (; i < argv.size(); ++i) {
    const char* a = argv[i];
    if (a[0] != '-' && !(ACLGRAFT_SLASH_FLAGS && a[0] == '/')) break;
    const char c = a[1];
    // x takes the rest of the word as a pattern, whatever its letters: one
    // that is empty or holds a separator is refused.
    if (c == 'x' || c == 'X') {
      const char* pattern = a + 2;
      if (*pattern == '\0' || strchr(pattern, '/') != nullptr ||
          strchr(pattern, ACLGRAFT_SEP) != nullptr) {
        return -2;
      }
      flags->exclude.push_back(pattern);
      continue;
    }
    // n is taken only as a word of its own: -nq, -dn and -debun are refused.
    const bool startsWithN = c == 'n' || c == 'N';
    if (startsWithN && a[2] != '\0') return -2;
    if (c != '\0' && a[2] != '\0' && strpbrk(a + 2, "nN") != nullptr) return -2;
    if (c == 'd' || c == 'D') {
      flags->recurse = 1;
    } else if (c == 'q' || c == 'Q') {
      flags->quiet = 1;
    } else if (c == 'e' || c == 'E') {
      flags->continueOnError = 1;
    } else if (c == 'n' || c == 'N') {
      flags->dryRun = 1;
    } else if (c == 'b' || c == 'B') {
      // Only where there are backup and restore privileges to ask for.
      if (!ACLGRAFT_BACKUP_PRIVILEGES) return -2;
      flags->backup = 1;
    } else if (c == 'j' || c == 'J') {
      // A count from 1 to 64 follows in the same argument, or nothing (the
      // processors'); anything else is refused.
      const char* count = a + 2;
      flags->threads = 0;  // the processors': one to 64
      if (*count != '\0') {
        long n = 0;
        for (const char* d = count; *d != '\0'; ++d) {
          if (*d < '0' || *d > '9') return -2;
          n = n * 10 + (*d - '0');
          if (n > 64) return -2;
        }
        if (n < 1) return -2;
        flags->threads = static_cast<int>(n);
      }
    } else {
      return c == '?' ? -1 : -2;
    }
  }
  return static_cast<int>(i);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The usage and refusal lines are not what is checked here.
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzStrings strings(data, size, 64);
  std::vector<const char*> argv = {"aclgraft"};
  for (size_t i = 0; i < strings.Count(); ++i) argv.push_back(strings[i]);
  if (size == 0) argv.resize(1);
  const char* src = nullptr;
  const char* dst = nullptr;
  RunOptions = {1, 1, 1, 1, 9, 1, {"*"}};
  const int status = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &src, &dst);
  RunOptionFlags want;
  const int scan = ReferenceScan(argv, &want);
  if (scan == -1) {
    if (status != kExitCopied) abort();
    return 0;
  }
  if (scan == -2 || argv.size() - static_cast<size_t>(scan) != 2) {
    if (status != kExitUsage) abort();
    return 0;
  }
  const char* from = argv[static_cast<size_t>(scan)];
  const char* to = argv[static_cast<size_t>(scan) + 1];
  const bool fits = OperandLength(from) <= kLongestOperand && OperandLength(to) <= kLongestOperand;
  if (!fits) {
    if (status != kExitUsage) abort();
    return 0;
  }
  if (status != kRunWalk) abort();
  if (RunOptions.recurse != want.recurse || RunOptions.quiet != want.quiet ||
      RunOptions.continueOnError != want.continueOnError || RunOptions.dryRun != want.dryRun ||
      RunOptions.backup != want.backup ||
      (want.threads != 0 && RunOptions.threads != want.threads) || RunOptions.threads < 1 ||
      RunOptions.threads > 64 || RunOptions.exclude != want.exclude) {
    abort();
  }
  if (src != from || dst != to) abort();
  return 0;
}
