// A long run as the program runs it: -x over real trees (getfacl and change
// times as the oracle), and the summary on a real pseudo-terminal, with the
// lines byte for byte as before wherever standard error is no terminal.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::ProcessResult;
using posix_test::Sh;
using posix_test::SplitLines;

struct TerminalResult {
  int status;
  std::string terminal;  // what the terminal got, standard error's and (when shared) output's
  std::string out;       // standard output, when it went to a file
};

// Runs argv in cwd with standard error on a new pseudo-terminal (raw: bytes
// as written), and standard output there too or into a file.
TerminalResult RunOnTerminal(const std::vector<std::string>& argv, const std::string& cwd,
                             bool outputToo) {
  TerminalResult result{-1, "", ""};
  struct termios raw;
  cfmakeraw(&raw);
  struct winsize size = {};
  size.ws_col = 120;
  size.ws_row = 40;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, &raw, &size) != 0) {
    ADD_FAILURE() << "openpty: " << errno;
    return result;
  }
  char outName[] = "/tmp/aclgraft-out-XXXXXX";
  const int outFd = mkstemp(outName);
  unlink(outName);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 2);
    dup2(outputToo ? slave : outFd, 1);
    close(master);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(slave);
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO: the terminal's last holder is gone
    result.terminal.append(chunk, static_cast<size_t>(got));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  lseek(outFd, 0, SEEK_SET);
  ssize_t got;
  while ((got = read(outFd, chunk, sizeof chunk)) > 0) result.out.append(chunk, static_cast<size_t>(got));
  close(outFd);
  return result;
}

struct TerminalCase {
  const char* name;
  std::vector<std::string> args;
  bool missing;  // dst/sub/c is not there
  int status;
  size_t lines;
  const char* summary;  // before its time
};

const TerminalCase kTerminalCases[] = {
    {"Copy", {"-d", "src", "dst"}, false, 0, 6,
     "Pairs: 4 written, 2 unchanged, 0 failed; entries passed over: 1; time: "},
    {"DryRun", {"-n", "-d", "src", "dst"}, false, 3, 4,
     "Pairs: 4 would change, 2 unchanged, 0 failed; entries passed over: 1; time: "},
    {"FailureGoneOn", {"-e", "-d", "src", "dst"}, true, 1, 6,
     "Pairs: 3 written, 2 unchanged, 1 failed; entries passed over: 1; time: "},
    {"ThreadsExcluding", {"-j8", "-x*.tmp", "-d", "src", "dst"}, false, 0, 5,
     "Pairs: 3 written, 2 unchanged, 0 failed; entries passed over: 2; time: "},
};

class ProgramOnTerminal : public posix_test::TempTree,
                          public ::testing::WithParamInterface<TerminalCase> {
 protected:
  // Anew before each run: src's a, sub, sub/c and x.tmp differ from dst's,
  // b and the two tops are equal, src/l is a link.
  void MakeTree() {
    Sh("cd " + root + " && rm -rf src dst && for t in src dst; do mkdir -p $t/sub &&"
       " touch $t/a $t/b $t/sub/c $t/x.tmp; done && rm dst/a && touch dst/a dst/l &&"
       " ln -s a src/l && setfacl -m u:nobody:r src/a src/sub/c src/x.tmp &&"
       " setfacl -m u:nobody:rx src/sub" + std::string(GetParam().missing ? " && rm dst/sub/c" : ""));
  }
};

TEST_P(ProgramOnTerminal, SummaryOnTheTerminalLinesAsBefore) {
  const TerminalCase& row = GetParam();
  std::vector<std::string> argv = {ACLGRAFT_EXE};
  argv.insert(argv.end(), row.args.begin(), row.args.end());
  const std::regex summary(std::string(row.summary) + "[0-9]+\\.[0-9] s\n");

  // Standard error no terminal: the lines, and nothing on standard error.
  MakeTree();
  const ProcessResult plain = Aclgraft(row.args);
  EXPECT_EQ(plain.status, row.status);
  EXPECT_EQ(plain.err, "");
  ASSERT_EQ(SplitLines(plain.out).size(), row.lines) << plain.out;

  // Standard error on a terminal, output into a file: the same bytes there,
  // the summary alone on the terminal.
  MakeTree();
  const TerminalResult apart = RunOnTerminal(argv, root, false);
  EXPECT_EQ(apart.status, row.status);
  EXPECT_EQ(apart.out, plain.out);
  EXPECT_TRUE(std::regex_match(apart.terminal, summary)) << apart.terminal;

  // Both on the terminal: the lines, then the summary.
  MakeTree();
  const TerminalResult shared = RunOnTerminal(argv, root, true);
  EXPECT_EQ(shared.status, row.status);
  ASSERT_GT(shared.terminal.size(), plain.out.size());
  EXPECT_EQ(shared.terminal.substr(0, plain.out.size()), plain.out);
  EXPECT_TRUE(std::regex_match(shared.terminal.substr(plain.out.size()), summary))
      << shared.terminal;
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramOnTerminal, ::testing::ValuesIn(kTerminalCases),
                         [](const ::testing::TestParamInfo<TerminalCase>& row) {
                           return std::string(row.param.name);
                         });

// The tree -x runs over, the same on both sides; every path below its top.
const char* const kTreePaths[] = {".snapshot",  ".snapshot/deep", ".snapshot/deep/f", "a.tmp",
                                  "keep",       "keep/b.tmp",     "keep/build",       "keep/build/x",
                                  "keep/f",     "build",          "build/y",          "bxild",
                                  "plain.txt"};

struct ExcludeCase {
  const char* pattern;
  std::vector<std::string> left;  // the entries left out, with all below them
};

const ExcludeCase kExcludeCases[] = {
    {".snapshot", {".snapshot"}},
    {"*.tmp", {"a.tmp", "keep/b.tmp"}},
    {"b?ild", {"build", "keep/build", "bxild"}},
};

class ProgramExclude : public posix_test::TempTree,
                       public ::testing::WithParamInterface<ExcludeCase> {
 protected:
  // src's entries all grant nobody more than dst's.
  void MakeTree() {
    Sh("cd " + root + " && rm -rf src dst && for t in src dst; do"
       " mkdir -p $t/.snapshot/deep $t/keep/build $t/build &&"
       " touch $t/.snapshot/deep/f $t/a.tmp $t/keep/b.tmp $t/keep/build/x $t/keep/f $t/build/y"
       " $t/bxild $t/plain.txt; done && cd src && setfacl -R -m u:nobody:rX .snapshot a.tmp keep"
       " build bxild plain.txt");
  }
  bool LeftOut(const std::string& path) const {
    for (const std::string& top : GetParam().left) {
      if (path == top || path.rfind(top + "/", 0) == 0) return true;
    }
    return false;
  }
  static struct timespec ChangeTime(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_ctim;
  }
};

TEST_P(ProgramExclude, LeavesOutExactlyThoseEntriesAndAllBelowThem) {
  const std::string flag = std::string("-x") + GetParam().pattern;
  for (const char* walk : {"-j1", "-j8"}) {
    for (const bool dryRun : {false, true}) {
      MakeTree();
      std::map<std::string, std::string> before;
      std::map<std::string, struct timespec> changed;
      for (const char* path : kTreePaths) {
        before[path] = posix_test::Acl(Path("dst/") + path);
        changed[path] = ChangeTime(Path("dst/") + path);
      }
      std::vector<std::string> args = {walk, "-d", flag, "src", "dst"};
      if (dryRun) args.insert(args.begin(), "-n");
      const ProcessResult result = Aclgraft(args);
      EXPECT_EQ(result.status, dryRun ? 3 : 0) << walk << result.out;
      EXPECT_EQ(result.err, "");
      std::vector<std::string> expected;
      for (const char* path : kTreePaths) {
        const std::string dst = Path("dst/") + path;
        const bool left = LeftOut(path);
        if (!left) expected.push_back(std::string("src/") + path + " - dst/" + path);
        if (left || dryRun) {
          const struct timespec now = ChangeTime(dst);
          EXPECT_EQ(posix_test::Acl(dst), before[path]) << path;
          EXPECT_TRUE(now.tv_sec == changed[path].tv_sec && now.tv_nsec == changed[path].tv_nsec)
              << path << " was changed";
        } else {
          EXPECT_EQ(posix_test::Acl(dst), posix_test::Acl(Path("src/") + path)) << path;
        }
      }
      // The tops are alike: a dry run does not list them.
      if (!dryRun) expected.push_back("src - dst");
      std::vector<std::string> lines = SplitLines(result.out);
      std::sort(lines.begin(), lines.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(lines, expected) << walk << (dryRun ? " -n" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, ProgramExclude, ::testing::ValuesIn(kExcludeCases),
                         [](const ::testing::TestParamInfo<ExcludeCase>& row) {
                           std::string name;
                           for (const char* c = row.param.pattern; *c != '\0'; ++c) {
                             if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

class ProgramExcludeOperand : public posix_test::TempTree {};

// What an operand names itself is copied, whatever -x says; what its
// wildcard matches is not.
TEST_F(ProgramExcludeOperand, AnOperandThatMatchesIsStillCopied) {
  Sh("cd " + root + " && for t in src dst; do mkdir -p $t/build/build && touch $t/build/y"
     " $t/build/build/z $t/a.tmp; done && setfacl -R -m u:nobody:rX src");
  const ProcessResult named = Aclgraft({"-d", "-xbuild", "src/build", "dst/build"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out, "src/build/y - dst/build/y\nsrc/build - dst/build\n");
  EXPECT_EQ(posix_test::Acl(Path("dst/build")), posix_test::Acl(Path("src/build")));
  EXPECT_NE(posix_test::Acl(Path("dst/build/build")), posix_test::Acl(Path("src/build/build")));
  const ProcessResult file = Aclgraft({"-x*.tmp", "src/a.tmp", "dst/a.tmp"});
  EXPECT_EQ(file.out, "src/a.tmp - dst/a.tmp\n");
  const ProcessResult matched = Aclgraft({"-x*.tmp", "src/*.tmp", "dst/*.tmp"});
  EXPECT_EQ(matched.status, 0);
  EXPECT_EQ(matched.out, "");
}

}  // namespace
