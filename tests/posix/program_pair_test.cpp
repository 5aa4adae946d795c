#include <sys/mount.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Acl;
using posix_test::ProcessResult;
using posix_test::Sh;

std::vector<std::string> Under(std::vector<std::string> helper, const std::vector<std::string>& args) {
  helper.insert(helper.begin(), AT_SYSCALL);
  helper.push_back(ACLGRAFT_EXE);
  helper.insert(helper.end(), args.begin(), args.end());
  return helper;
}

// src/p holds one directory d with an access and a default list; dst/p and
// dst/p/d hold lists of their own. Copying p writes d's access list, d's
// default list, then p's two lists: four writes in a known order.
class ProgramPair : public posix_test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    Sh("cd " + root + " && mkdir -p src/p/d dst/p/d"
       " && setfacl -m u:nobody:rx src/p src/p/d && setfacl -d -m u:nobody:rwx src/p src/p/d"
       " && setfacl -m u:bin:r dst/p dst/p/d && setfacl -d -m u:daemon:r dst/p dst/p/d");
    dBefore = Acl(Path("dst/p/d"));
    pBefore = Acl(Path("dst/p"));
  }
  ProcessResult Run(const std::vector<std::string>& helper, const std::vector<std::string>& args) {
    return posix_test::RunProcess(Under(helper, args), root);
  }
  std::string dBefore;
  std::string pBefore;
};

TEST_F(ProgramPair, SecondWriteFailingLeavesTheDestinationAsItWas) {
  const ProcessResult result = Run({"write", "2", "fail", std::to_string(ENOSPC), "1"},
                                   {"-d", "-q", "src/p", "dst/p"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Error writing descriptor to dst/p/d: No space left on device\n");
  EXPECT_EQ(Acl(Path("dst/p/d")), dBefore);
  EXPECT_EQ(Acl(Path("dst/p")), pBefore);  // the walk stopped
}

TEST_F(ProgramPair, WithContinueTheWalkGoesOnAfterTheWholePairFailed) {
  const ProcessResult result = Run({"write", "2", "fail", std::to_string(ENOSPC), "1"},
                                   {"-d", "-q", "-e", "src/p", "dst/p"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Error writing descriptor to dst/p/d: No space left on device\n");
  EXPECT_EQ(Acl(Path("dst/p/d")), dBefore);
  EXPECT_EQ(Acl(Path("dst/p")), Acl(Path("src/p")));
}

TEST_F(ProgramPair, UndoThatFailsTooIsSaid) {
  const ProcessResult result = Run({"write", "2", "fail", std::to_string(EIO), "2"},
                                   {"-d", "-q", "src/p", "dst/p"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "Error writing descriptor to dst/p/d: Input/output error; what was written before it"
            " could not be put back: Input/output error\n");
}

// A signal while a pair is being written: the pair is finished, its line
// printed, and the walk ends there with 128 + the signal.
class ProgramInterrupt : public ProgramPair, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramInterrupt, EndsAfterThePairBeingWritten) {
  const int signal = GetParam();
  const ProcessResult result =
      Run({"write", "1", "signal", std::to_string(signal)}, {"-d", "-e", "src/p", "dst/p"});
  EXPECT_EQ(result.status, 128 + signal) << result.err;
  EXPECT_EQ(result.out, "src/p/d - dst/p/d\n");  // in the file although it was buffered
  EXPECT_EQ(Acl(Path("dst/p/d")), Acl(Path("src/p/d")));  // both of its lists
  EXPECT_EQ(Acl(Path("dst/p")), pBefore);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramInterrupt,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT));

TEST_F(ProgramPair, SignalIgnoredAtStartStaysIgnored) {
  // As nohup and a shell's background jobs start it: the signal does nothing.
  const ProcessResult result = posix_test::RunProcess(
      {AT_SYSCALL, "write", "1", "signal", std::to_string(SIGTERM), "env", "--ignore-signal=TERM",
       ACLGRAFT_EXE, "-d", "-q", "src/p", "dst/p"},
      root);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Acl(Path("dst/p")), Acl(Path("src/p")));
}

TEST_F(ProgramPair, UnchangedListsAreNotWrittenAgain) {
  const ProcessResult first = Aclgraft({"-d", "src", "dst"});
  ASSERT_EQ(first.status, 0) << first.out;
  struct stat before;
  ASSERT_EQ(stat(Path("dst/p/d").c_str(), &before), 0);
  const ProcessResult again = Run({"write", "0", "signal", "0"}, {"-d", "src", "dst"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, first.out);
  EXPECT_NE(again.err.find("writes: path 0, at 0, fd 0\n"), std::string::npos) << again.err;
  struct stat after;
  ASSERT_EQ(stat(Path("dst/p/d").c_str(), &after), 0);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
}

struct OutputCase {
  const char* name;
  const char* redirect;
  const char* quiet;
  int status;
};

class ProgramOutput : public posix_test::TempTree,
                      public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ProgramOutput, StatusTellsWhetherTheLinesWereWritten) {
  Sh("cd " + root + " && touch a b");
  const std::string command = std::string("exec \"$0\" ") + GetParam().quiet + " a b " +
                              GetParam().redirect;
  const ProcessResult result =
      posix_test::RunProcess({"sh", "-c", command, ACLGRAFT_EXE}, root);
  EXPECT_EQ(result.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramOutput,
    ::testing::Values(OutputCase{"FullDisk", ">/dev/full", "", 1},
                      OutputCase{"Closed", ">&-", "", 1},
                      OutputCase{"QuietOntoFullDisk", ">/dev/full", "-q", 0},
                      OutputCase{"Null", ">/dev/null", "", 0}),
    [](const ::testing::TestParamInfo<OutputCase>& row) { return std::string(row.param.name); });

// ramfs keeps no ACLs: a mode is all a list there can be.
class ProgramNoAcls : public posix_test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    ACLGRAFT_NEEDS_ROOT("mount a ramfs");
    Sh("mkdir " + Path("ram"));
    if (mount("none", Path("ram").c_str(), "ramfs", 0, nullptr) != 0) {
      GTEST_SKIP() << "ramfs cannot be mounted here: " << strerror(errno);
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) umount(Path("ram").c_str());
    TempTree::TearDown();
  }
  mode_t Mode(const std::string& relative) {
    struct stat st;
    EXPECT_EQ(lstat(Path(relative).c_str(), &st), 0) << relative;
    return st.st_mode & 07777;
  }
  bool mounted = false;
};

TEST_F(ProgramNoAcls, ModesAreCopiedBothWaysAndRichListsRefused) {
  Sh("cd " + root + " && touch plain rich back ram/plain ram/rich ram/back && mkdir d ram/d"
     " && chmod 640 plain && chmod 4700 ram/plain && setfacl -m u:nobody:r rich"
     " && chmod 604 ram/back && setfacl -m u:bin:rwx back"
     " && chmod 750 ram/d && setfacl -d -m u:bin:rwx d");
  EXPECT_EQ(Aclgraft({"-q", "plain", "ram/plain"}).status, 0);
  EXPECT_EQ(Mode("ram/plain"), 04640u);  // the special bits stay
  const ProcessResult rich = Aclgraft({"rich", "ram/rich"});
  EXPECT_EQ(rich.status, 1);
  EXPECT_EQ(rich.out, "Error writing descriptor to ram/rich: Operation not supported\n");
  EXPECT_EQ(Aclgraft({"-q", "ram/back", "back"}).status, 0);
  EXPECT_EQ(Acl(Path("back")), "user::rw-\ngroup::---\nother::r--\n\n");
  // A source directory there has no default list, so the copy has none.
  EXPECT_EQ(Aclgraft({"-q", "ram/d", "d"}).status, 0);
  EXPECT_EQ(Acl(Path("d")), "user::rwx\ngroup::r-x\nother::---\n\n");
}

// A real file system that cannot hold the second list: a small ext4 image.
class ProgramSmallDisk : public posix_test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    ACLGRAFT_NEEDS_ROOT("mount a small ext4 image");
    Sh("cd " + root + " && truncate -s 4M small.img && mkdir small"
       " && mkfs.ext4 -q -b 1024 -I 128 -O ^has_journal small.img 2>/dev/null");
    if (posix_test::RunProcess({"mount", "-o", "loop", Path("small.img"), Path("small")}).status !=
        0) {
      GTEST_SKIP() << "a loop device cannot be mounted here";
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) posix_test::RunProcess({"umount", Path("small")});
    TempTree::TearDown();
  }
  bool mounted = false;
};

TEST_F(ProgramSmallDisk, DirectoryWhoseSecondListDoesNotFitIsLeftAsItWas) {
  std::string many;
  for (int i = 1; i <= 70; ++i) many += (i > 1 ? "," : "") + std::string("u:") + std::to_string(10000 + i) + ":rwx";
  Sh("cd " + root + " && mkdir big small/d && setfacl -m " + many + " big && setfacl -d -m " +
     many + " big && setfacl -m u:bin:r small/d && setfacl -d -m u:daemon:r small/d");
  const std::string before = Acl(Path("small/d"));
  const ProcessResult result = Aclgraft({"big", "small/d"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Error writing descriptor to small/d: No space left on device\n");
  EXPECT_EQ(Acl(Path("small/d")), before);
}

}  // namespace

namespace {

// Standard output a pipe whose reader never reads: once it is full the
// program waits on it, and a stop signal must still end the run, with the
// status it names.
class ProgramBlockedOutput : public posix_test::TempTree {};

TEST_F(ProgramBlockedOutput, StopSignalEndsARunWaitingOnItsOutput) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer holds a signal back until the blocked write returns";
#endif
  Sh("cd " + root + " && mkdir src dst && cd src && seq -f f%05g 6000 | xargs touch"
     " && cd ../dst && seq -f f%05g 6000 | xargs touch && mkfifo ../out");
  // The shell holds the FIFO open for reading and writing, and never reads.
  const std::string script =
      "exec 3<>out; \"$0\" -d src dst >out & pid=$!;"
      " sleep 1; kill -TERM $pid;"
      " for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done;"
      " kill -KILL $pid 2>/dev/null; wait $pid; echo $?";
  const posix_test::ProcessResult result =
      posix_test::RunProcess({"sh", "-c", script, ACLGRAFT_EXE}, root);
  EXPECT_EQ(result.out, std::to_string(128 + SIGTERM) + "\n") << result.err;
}

}  // namespace
