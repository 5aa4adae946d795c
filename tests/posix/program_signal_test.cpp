// Stop signals and the output around them, on real trees of directories
// with both lists: whatever signal comes, at whatever moment, on whichever
// thread, no directory is left with one list new and the other old, the run
// ends with 128 + the signal, and the lines listed are the pairs written.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::ProcessResult;
using posix_test::RunProcess;
using posix_test::Sh;
using posix_test::SplitLines;

struct Lists {
  std::string access;
  std::string defaults;
};

// Every entry's two lists below dir, by its name there ("." for dir).
std::map<std::string, Lists> TreeLists(const std::string& dir) {
  const ProcessResult result = RunProcess({"getfacl", "-R", "-p", "-n", "."}, dir);
  EXPECT_EQ(result.status, 0) << result.err;
  std::map<std::string, Lists> lists;
  std::string name;
  for (const std::string& line : SplitLines(result.out)) {
    if (line.compare(0, 8, "# file: ") == 0) {
      name = line.substr(8);
    } else if (!line.empty() && line[0] != '#') {
      Lists& entry = lists[name];
      (line.compare(0, 8, "default:") == 0 ? entry.defaults : entry.access) += line + "\n";
    }
  }
  return lists;
}

// The directories of dst that got src's lists, after checking that none of
// those with a default list to get has one list new and the other old.
std::set<std::string> WrittenWhole(const std::string& root) {
  const std::map<std::string, Lists> src = TreeLists(root + "/src");
  const std::map<std::string, Lists> dst = TreeLists(root + "/dst");
  std::set<std::string> written;
  for (const auto& entry : dst) {
    const auto from = src.find(entry.first);
    if (from == src.end()) continue;
    const bool accessNew = entry.second.access == from->second.access;
    if (accessNew) written.insert(entry.first);
    if (from->second.defaults.empty()) continue;  // a file: one write
    const bool defaultNew = entry.second.defaults == from->second.defaults;
    EXPECT_EQ(accessNew, defaultNew) << entry.first << " has one list new and the other old";
  }
  return written;
}

// The destinations that the lines name, as TreeLists names them.
std::set<std::string> Listed(const std::string& out) {
  std::set<std::string> listed;
  for (const std::string& line : SplitLines(out)) {
    const size_t dash = line.find(" - dst");
    EXPECT_NE(dash, std::string::npos) << line;
    if (dash == std::string::npos) continue;
    listed.insert("." + line.substr(dash + 6));
  }
  return listed;
}

// Whether the lines listed are exactly the pairs written; the first name
// that differs when not.
::testing::AssertionResult ListedAreWritten(const std::set<std::string>& listed,
                                            const std::set<std::string>& written) {
  if (listed == written) return ::testing::AssertionSuccess();
  std::vector<std::string> onlyListed;
  std::vector<std::string> onlyWritten;
  for (const std::string& name : listed) {
    if (written.count(name) == 0) onlyListed.push_back(name);
  }
  for (const std::string& name : written) {
    if (listed.count(name) == 0) onlyWritten.push_back(name);
  }
  return ::testing::AssertionFailure()
         << listed.size() << " listed, " << written.size() << " written; listed, not written: "
         << onlyListed.size() << (onlyListed.empty() ? "" : " (" + onlyListed[0] + ")")
         << "; written, not listed: " << onlyWritten.size()
         << (onlyWritten.empty() ? "" : " (" + onlyWritten[0] + ")");
}

// src: d1..d4, each with ten directories, every one with an access and a
// default list; dst the same names with neither.
class ProgramStopTree : public posix_test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    Sh("cd " + root + " && for t in src dst; do for i in 1 2 3 4; do for j in $(seq 10); do"
       " mkdir -p $t/d$i/e$j; done; done; done"
       " && setfacl -R -m u:nobody:rwx src && setfacl -R -d -m u:bin:r src");
    total = 45;  // src itself, four and forty
  }
  size_t total = 0;
};

struct StopSignal {
  const char* name;
  int number;  // 0: the first real-time signal
};

struct Moment {
  const char* name;
  const char* when;  // at_syscall's kind of call
  const char* nth;
};

class ProgramSignal
    : public ProgramStopTree,
      public ::testing::WithParamInterface<std::tuple<StopSignal, const char*, Moment>> {};

// The signal comes at an exact moment: a pair's first write, or between a
// directory's two writes.
TEST_P(ProgramSignal, PairUnderWayFinishesWholeAndTheLinesAreThePairsWritten) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer defers a signal to a point of its own; under the tracer
  // and a filter of system calls, -j8 runs were seen to end with SIGSEGV
  // there (about 1 in 6), never in the plain or the AddressSanitizer build.
  GTEST_SKIP() << "ThreadSanitizer's deferred signals under the tracer";
#endif
  const StopSignal& stop = std::get<0>(GetParam());
  const std::string jobs = std::get<1>(GetParam());
  const Moment& moment = std::get<2>(GetParam());
  const int number = stop.number != 0 ? stop.number : SIGRTMIN;
  const ProcessResult result =
      RunProcess({AT_SYSCALL, moment.when, moment.nth, "signal", std::to_string(number),
                  ACLGRAFT_EXE, jobs, "-d", "src", "dst"},
                 root);
  ASSERT_NE(result.err.find("acted 1"), std::string::npos) << result.err;
  EXPECT_EQ(result.status, 128 + number) << result.out;
  const std::set<std::string> written = WrittenWhole(root);
  EXPECT_FALSE(written.empty());       // the pair under way was finished
  EXPECT_LT(written.size(), total);    // and the walk stopped
  EXPECT_TRUE(ListedAreWritten(Listed(result.out), written));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramSignal,
    ::testing::Combine(::testing::Values(StopSignal{"Pipe", SIGPIPE}, StopSignal{"Usr1", SIGUSR1},
                                         StopSignal{"Alrm", SIGALRM}, StopSignal{"Xfsz", SIGXFSZ},
                                         StopSignal{"RtMin", 0}, StopSignal{"Term", SIGTERM}),
                       ::testing::Values("-j1", "-j8"),
                       ::testing::Values(Moment{"FirstWrite", "write", "1"},
                                         Moment{"BetweenTheWrites", "default", "2"})),
    [](const ::testing::TestParamInfo<ProgramSignal::ParamType>& row) {
      return std::string(std::get<0>(row.param).name) + "_" +
             (std::string(std::get<1>(row.param)) == "-j1" ? "j1" : "j8") + "_" +
             std::get<2>(row.param).name;
    });

// Directories with one list new and the other old.
size_t HalfWritten(const std::string& root) {
  const std::map<std::string, Lists> src = TreeLists(root + "/src");
  const std::map<std::string, Lists> dst = TreeLists(root + "/dst");
  size_t half = 0;
  for (const auto& entry : dst) {
    const Lists& from = src.at(entry.first);
    half += (entry.second.access == from.access) != (entry.second.defaults == from.defaults);
  }
  return half;
}

// A second stop while the first is honoured ends the program at once, with
// the first one's status, even with a pair under way: the pair held between
// its writes is what the README says may then be lost. SIGPIPE, which the
// program's own writes raise again, never counts as a second.
TEST_F(ProgramStopTree, SecondStopEndsAtOnceButARepeatedSigpipeDoesNot) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer holds a signal back until a thread makes a call it watches";
#endif
  const std::string twoStops = std::to_string(SIGTERM) + "," + std::to_string(SIGINT);
  const ProcessResult twice = RunProcess(
      {AT_SYSCALL, "default", "1", "hold", twoStops, "200", ACLGRAFT_EXE, "-j8", "-d", "src",
       "dst"},
      root);
  EXPECT_EQ(twice.status, 128 + SIGTERM) << twice.err;
  EXPECT_EQ(HalfWritten(root), 1u);
  Sh("cd " + root + " && setfacl -R -b dst");
  const std::string twoPipes = std::to_string(SIGPIPE) + "," + std::to_string(SIGPIPE);
  const ProcessResult pipes = RunProcess(
      {AT_SYSCALL, "default", "1", "hold", twoPipes, "200", ACLGRAFT_EXE, "-j8", "-d", "src",
       "dst"},
      root);
  EXPECT_EQ(pipes.status, 128 + SIGPIPE) << pipes.err;
  EXPECT_EQ(HalfWritten(root), 0u);
  EXPECT_TRUE(ListedAreWritten(Listed(pipes.out), WrittenWhole(root)));
}

// A reader that has what it wants (| head -1): the run ends after the pairs
// under way, quietly, with 141. The moment is the pipe's own, so the loop
// is kept small. The lines (about 460 KiB) are more than head's one read
// (128 KiB in newer coreutils) and the pipe's buffer (64 KiB) together:
// some write always comes after head has gone, on any number of threads.
TEST_F(ProgramStopTree, HeadThatStopsReadingEndsTheRunQuietly) {
  Sh("cd " + root + " && for t in src dst; do for i in 1 2 3 4; do (cd $t/d$i &&"
     " seq -f queue-of-entries-long-enough-to-fill-the-pipe-%g 1000 | xargs mkdir); done; done"
     " && setfacl -R -m u:nobody:rwx src && setfacl -R -d -m u:bin:r src");
  for (const char* jobs : {"-j1", "-j8", "-j1", "-j8"}) {
    const ProcessResult result = RunProcess(
        {"bash", "-c",
         "env --default-signal=PIPE \"$0\" \"$1\" -d src dst | head -1 >/dev/null;"
         " echo \"${PIPESTATUS[0]}\"",
         ACLGRAFT_EXE, jobs},
        root);
    EXPECT_EQ(result.out, std::to_string(128 + SIGPIPE) + "\n") << jobs;
    EXPECT_EQ(result.err, "") << jobs;
    // The plain walk's lines go out in its order as it goes, so head's
    // leaving cuts it short. Under -j8 the threads may finish this small
    // tree before the lines in order fill the output's buffer: the run then
    // ends with 141 at its last write, as the test below shows.
    if (std::string(jobs) == "-j1") {
      EXPECT_LT(WrittenWhole(root).size(), total + 4 * 1000) << jobs;
    }
    Sh("cd " + root + " && setfacl -R -b dst");
  }
}

// Standard output a pipe whose reader is gone before the run: the lines
// of a small tree first go out at the end, so SIGPIPE comes then, after
// every pair; the run still ends with 141.
TEST_F(ProgramStopTree, OutputClosedBeforeTheLastLinesEndsWith141) {
  for (const char* jobs : {"-j1", "-j8"}) {
    Sh("cd " + root + " && setfacl -R -b dst");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[1]);
      signal(SIGPIPE, SIG_DFL);
      if (chdir(root.c_str()) != 0) _exit(126);
      execl(ACLGRAFT_EXE, ACLGRAFT_EXE, jobs, "-d", "src", "dst", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << jobs;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE) << jobs;
    EXPECT_EQ(WrittenWhole(root).size(), total) << jobs;
  }
}

// Runs argv with standard output a pipe read 512 bytes every 5 ms, as a
// slow reader over a network does, and sends it SIGINT once the reader has
// taken stopAfter bytes; what it read goes to out.
ProcessResult RunReadSlowly(const std::vector<std::string>& argv, const std::string& cwd,
                            size_t stopAfter) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  ProcessResult result = {-1, "", ""};
  char chunk[512];
  for (;;) {
    const ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const bool before = result.out.size() < stopAfter;
    result.out.append(chunk, static_cast<size_t>(got));
    if (before && result.out.size() >= stopAfter) kill(pid, SIGINT);
    usleep(5000);
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// An interrupt with a slow reader that still reads, while the program waits
// for it with far more lines than the pipe holds: every pair written is
// listed.
TEST_F(ProgramStopTree, SlowReaderGetsALineForEveryPairWritten) {
  // Names of 80 characters: the lines come far faster than they are read.
  const std::string name(74, 'q');
  Sh("cd " + root + " && for t in src dst; do for i in 1 2 3 4; do (cd $t/d$i &&"
     " seq -f " + name + "%05g 600 | xargs mkdir); done; done"
     " && setfacl -R -m u:nobody:rwx src && setfacl -R -d -m u:bin:r src");
  for (const char* jobs : {"-j1", "-j8"}) {
    const ProcessResult result =
        RunReadSlowly({ACLGRAFT_EXE, jobs, "-d", "src", "dst"}, root, 96 * 1024);
    EXPECT_EQ(result.status, 128 + SIGINT) << jobs;
    const std::set<std::string> written = WrittenWhole(root);
    EXPECT_GT(written.size(), 450u) << jobs;  // lines of more than the pipe holds
    EXPECT_TRUE(ListedAreWritten(Listed(result.out), written)) << jobs;
    Sh("cd " + root + " && setfacl -R -b dst");
  }
}

struct TerminalRun {
  int status;           // at_syscall's: the program's
  bool lineWhileHeld;   // a whole line came while the program still ran
  std::string err;
};

// Runs at_syscall with argv, standard output a terminal that nobody reads
// (full before the run, when full is set) or that is read until the first
// line.
TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::string& cwd,
                          bool full) {
  TerminalRun run = {-1, false, ""};
  int master = -1;
  int slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  if (full) {
    // Filled through a description of its own, so that the program's stays
    // blocking.
    const int filler = open(ptsname(master), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    EXPECT_GE(filler, 0);
    // The terminal moves what it holds on in the background: filled until
    // a round takes nothing.
    const std::string block(4096, 'x');
    for (bool took = true; took;) {
      took = false;
      for (size_t size = block.size(); size > 0; size /= 2) {
        while (write(filler, block.data(), size) > 0) took = true;
      }
      usleep(20000);
    }
    close(filler);
  }
  char errName[] = "/tmp/aclgraft-err-XXXXXX";
  const int errFd = mkstemp(errName);
  unlink(errName);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, 1);
    dup2(errFd, 2);
    close(master);
    close(slave);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args = {const_cast<char*>(AT_SYSCALL)};
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(AT_SYSCALL, args.data());
    _exit(127);
  }
  close(slave);
  std::string seen;
  int status = 0;
  for (int waited = 0; waited < 20000; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    struct pollfd ready = {master, POLLIN, 0};
    if (!full && poll(&ready, 1, 10) == 1) {
      char chunk[256];
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got > 0) seen.append(chunk, static_cast<size_t>(got));
      if (!run.lineWhileHeld && seen.find('\n') != std::string::npos) {
        run.lineWhileHeld = waitpid(pid, &status, WNOHANG) == 0;
        if (!run.lineWhileHeld) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (!run.lineWhileHeld) break;
      }
    } else if (full) {
      usleep(10000);
    }
  }
  if (run.status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  lseek(errFd, 0, SEEK_SET);
  char text[4096];
  const ssize_t got = read(errFd, text, sizeof text);
  if (got > 0) run.err.assign(text, static_cast<size_t>(got));
  close(errFd);
  return run;
}

// A thread held between a directory's two writes while SIGTERM comes and
// another thread's line waits on a terminal that takes nothing: the held
// pair still finishes whole, and the run ends with 143.
TEST_F(ProgramStopTree, PairHeldBetweenItsWritesFinishesWhileOutputWaits) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer holds a signal back until the blocked write returns";
#endif
  // Eight directories, each with one inside: eight pairs side by side.
  // While the first to reach its second write is held there, another one
  // that comes before it in the walk's order (unless the held one is the
  // first) is done and its line waits on the full terminal.
  // Which pair is held is the threads' choice: three rounds.
  for (int round = 0; round < 3; ++round) {
    Sh("cd " + root + " && rm -rf src dst && for t in src dst; do for i in $(seq 8); do"
       " mkdir -p $t/g$i/e; done; done"
       " && setfacl -R -m u:nobody:rwx src && setfacl -R -d -m u:bin:r src");
    const TerminalRun run = RunOnTerminal({"default", "1", "hold", std::to_string(SIGTERM),
                                           "500", ACLGRAFT_EXE, "-j8", "-d", "src", "dst"},
                                          root, true);
    EXPECT_NE(run.err.find("acted 1"), std::string::npos) << run.err;
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    EXPECT_EQ(HalfWritten(root), 0u);
  }
}

// Two destination directories exchanged between a pair's two writes: each
// ends with both lists of one source, or as it was.
TEST_F(ProgramStopTree, DirectoriesExchangedBetweenThePairsWritesKeepWholeLists) {
  Sh("cd " + root + " && rm -rf src dst && mkdir -p src/a src/e dst/a dst/e"
     " && touch src/a/f src/e/f dst/a/f dst/e/f"
     " && setfacl -m u:nobody:rwx src/a && setfacl -d -m u:bin:r src/a"
     " && setfacl -m u:daemon:rx src/e && setfacl -d -m u:sys:rw src/e");
  for (const char* jobs : {"-j1", "-j4"}) {
    // With -d the walk has been in each destination directory; without, the
    // pair opens it.
    for (const char* descend : {"-d", "-q"}) {
      Sh("cd " + root + " && setfacl -R -b dst");
      const std::map<std::string, Lists> before = TreeLists(root + "/dst");
      const ProcessResult result =
          RunProcess({AT_SYSCALL, "default", "1", "swap", "dst/a", "dst/e", ACLGRAFT_EXE, jobs,
                      descend, "src/*", "dst/*"},
                     root);
      ASSERT_NE(result.err.find("acted 1"), std::string::npos) << result.err;
      EXPECT_EQ(result.status, 0) << result.out;
      const std::map<std::string, Lists> src = TreeLists(root + "/src");
      const std::map<std::string, Lists> dst = TreeLists(root + "/dst");
      for (const char* name : {"./a", "./e"}) {
        const Lists& now = dst.at(name);
        bool whole = now.access == before.at(name).access &&
                     now.defaults == before.at(name).defaults;
        for (const char* from : {"./a", "./e"}) {
          whole = whole ||
                  (now.access == src.at(from).access && now.defaults == src.at(from).defaults);
        }
        EXPECT_TRUE(whole) << jobs << " " << descend << " " << name << ":\n"
                           << now.access << now.defaults;
      }
    }
  }
}

// A file's lists onto a directory that has a default list to lose are two
// writes as well: exchanged between them, each directory still ends with
// the file's lists whole, or as it was.
TEST_F(ProgramStopTree, FilesListsOntoADirectoryKeepWholeWhenExchanged) {
  Sh("cd " + root + " && rm -rf src dst && mkdir -p src dst/a dst/e && touch src/f"
     " && setfacl -m u:nobody:rw src/f && setfacl -d -m u:bin:r dst/a dst/e");
  for (const char* jobs : {"-j1", "-j4"}) {
    // Both alike, so that either name's lists are as it was.
    Sh("cd " + root + " && setfacl -b dst/a dst/e && chmod 755 dst/a dst/e"
       " && setfacl -d -m u:bin:r dst/a dst/e");
    const std::map<std::string, Lists> before = TreeLists(root + "/dst");
    const ProcessResult result = RunProcess(
        {AT_SYSCALL, "default", "1", "swap", "dst/a", "dst/e", ACLGRAFT_EXE, jobs, "src/f",
         "dst/a"},
        root);
    ASSERT_NE(result.err.find("acted 1"), std::string::npos) << result.err;
    EXPECT_EQ(result.status, 0) << result.out;
    const Lists file = TreeLists(root + "/src").at("./f");
    const std::map<std::string, Lists> dst = TreeLists(root + "/dst");
    int written = 0;
    for (const char* name : {"./a", "./e"}) {
      const Lists& now = dst.at(name);
      const bool asItWas =
          now.access == before.at(name).access && now.defaults == before.at(name).defaults;
      const bool filesLists = now.access == file.access && now.defaults.empty();
      EXPECT_TRUE(asItWas || filesLists)
          << jobs << " " << name << ":\n" << now.access << now.defaults;
      written += filesLists ? 1 : 0;
    }
    EXPECT_EQ(written, 1) << jobs;
  }
}

// On a terminal each line goes out as its pair is done: the lines of the
// pairs before a held write are there while the run is still held. Into a
// pipe they go out together.
TEST_F(ProgramStopTree, TerminalGetsEachLineAtOnce) {
  // Signal 0 is none: the tenth write is held 2 s, then 2 s more.
  const TerminalRun run = RunOnTerminal(
      {"write", "10", "hold", "0", "2000", ACLGRAFT_EXE, "-d", "src", "dst"}, root, false);
  EXPECT_TRUE(run.lineWhileHeld) << run.err;
  Sh("cd " + root + " && setfacl -R -b dst");
  if (RunProcess({"sh", "-c", "command -v strace"}).status != 0) GTEST_SKIP() << "no strace";
  const ProcessResult piped = RunProcess(
      {"sh", "-c",
       "strace -f -e trace=write -e signal=none -o writes \"$0\" -d src dst | cat",
       ACLGRAFT_EXE},
      root);
  EXPECT_EQ(SplitLines(piped.out).size(), total);
  const ProcessResult writes = RunProcess({"grep", "-c", "^[0-9]* *write(1,", "writes"}, root);
  EXPECT_EQ(writes.out, "1\n");
}

}  // namespace
