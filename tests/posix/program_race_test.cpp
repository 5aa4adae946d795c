#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Sh;

// The whole tree's lists, names relative to dir.
std::string TreeAcl(const std::string& dir) {
  const posix_test::ProcessResult result =
      posix_test::RunProcess({"getfacl", "-R", "-p", "-n", "."}, dir);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

bool KernelHasXattrat() {
  char none;
  struct {
    unsigned long long value;
    unsigned size;
    unsigned flags;
  } args = {reinterpret_cast<unsigned long long>(&none), 0, 0};
  // Only an answer of the call itself shows it is there: a filter may say
  // ENOSYS or EPERM for a call it does not know.
  return syscall(464, AT_FDCWD, "/", 0, "system.posix_acl_access", &args, sizeof args) >= 0 ||
         errno == ENODATA || errno == EOPNOTSUPP || errno == ERANGE;
}

struct SwapCase {
  const char* name;
  const char* when;  // "read" or "write": the kind of attribute call
  int nth;           // the swap comes just before the nth call of that kind
  const char* side;  // the tree whose directory sub is swapped for a link to outside
  // Whether a call meets the link: not when everything left of sub goes to
  // the directory that the walk holds, sub itself.
  bool refused = true;
};

// A user who may write either tree swaps its directory sub for a link to a
// directory outside (renameat2 RENAME_EXCHANGE), at an exact moment of the
// walk. outside holds the same names as sub, with lists of its own.
class ProgramRace : public posix_test::TempTree, public ::testing::WithParamInterface<SwapCase> {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    Sh("cd " + root +
       " && for t in src dst outside; do mkdir -p $t/sub/deep $t/deep"
       " && touch $t/sub/f1 $t/sub/f2 $t/sub/f3 $t/sub/deep/g $t/f1 $t/f2 $t/f3 $t/deep/g; done"
       " && setfacl -R -m u:nobody:rwx src && setfacl -R -m u:daemon:r outside"
       " && ln -s ../outside src/lnk && ln -s ../outside dst/lnk");
    outsideBefore = TreeAcl(Path("outside"));
  }
  std::string outsideBefore;
};

TEST_P(ProgramRace, NothingOutsideIsReadOrWritten) {
  const SwapCase& swap = GetParam();
  const std::string side = swap.side;
  const posix_test::ProcessResult result = posix_test::RunProcess(
      {AT_SYSCALL, swap.when, std::to_string(swap.nth), "swap", side + "/sub", side + "/lnk",
       ACLGRAFT_EXE, "-d", "-q", "-e", "src", "dst"},
      root);
  ASSERT_NE(result.err.find("acted 1"), std::string::npos) << result.err;
  EXPECT_EQ(TreeAcl(Path("outside")), outsideBefore);
  // Nothing of outside's lists was read and copied.
  EXPECT_EQ(TreeAcl(Path("dst")).find("daemon"), std::string::npos);
  // Where the listing order puts the swap before the walk holds sub (a
  // tmpfs lists newest first), sub is met as the link it has become.
  const bool metAsLink =
      result.out.find(": Too many levels of symbolic links\n") != std::string::npos;
  if (swap.refused || metAsLink) {
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find(": Too many levels of symbolic links\n"), std::string::npos)
        << result.out;
  } else {
    // sub's own lists went from or to sub, now named lnk, through the
    // directory itself.
    EXPECT_EQ(result.status, 0) << result.out;
    const std::string from = side == "src" ? "src/lnk" : "src/sub";
    const std::string to = side == "dst" ? "dst/lnk" : "dst/sub";
    EXPECT_EQ(posix_test::Acl(Path(to)), posix_test::Acl(Path(from)));
  }
  // The layer uses what the kernel offers, and nothing else.
  const bool at = KernelHasXattrat();
  const size_t writes = result.err.find("writes: ");
  ASSERT_NE(writes, std::string::npos) << result.err;
  EXPECT_NE(result.err.find(at ? "writes: path 0," : ", at 0, fd", at ? 0 : writes),
            std::string::npos)
      << result.err;
}

// The same swaps under -j4: whichever thread meets the link, nothing outside
// is read or written, and a failure it causes is the link's.
TEST_P(ProgramRace, NothingOutsideIsReadOrWrittenOnAnyThread) {
  const SwapCase& swap = GetParam();
  const std::string side = swap.side;
  const posix_test::ProcessResult result = posix_test::RunProcess(
      {AT_SYSCALL, swap.when, std::to_string(swap.nth), "swap", side + "/sub", side + "/lnk",
       ACLGRAFT_EXE, "-j4", "-d", "-q", "-e", "src", "dst"},
      root);
  ASSERT_NE(result.err.find("acted 1"), std::string::npos) << result.err;
  EXPECT_EQ(TreeAcl(Path("outside")), outsideBefore);
  EXPECT_EQ(TreeAcl(Path("dst")).find("daemon"), std::string::npos);
  for (const std::string& line : posix_test::SplitLines(result.out)) {
    EXPECT_NE(line.find(": Too many levels of symbolic links"), std::string::npos) << line;
  }
  EXPECT_EQ(result.status, result.out.empty() ? 0 : 1) << result.out;
}

// The walk of sub (src, then dst, in listing order): the source's reads come
// before each write, so the nth read of sub's first entry comes after the
// check of dst/sub and before anything below it was written.
INSTANTIATE_TEST_SUITE_P(
    Moments, ProgramRace,
    ::testing::Values(SwapCase{"DestinationBeforeItsFirstWriteBelow", "read", 2, "dst"},
                      SwapCase{"DestinationAfterItsFirstWriteBelow", "write", 2, "dst"},
                      SwapCase{"DestinationLate", "write", 5, "dst", false},
                      SwapCase{"SourceAfterItsListing", "read", 2, "src"},
                      SwapCase{"SourceLate", "read", 6, "src", false}),
    [](const ::testing::TestParamInfo<SwapCase>& row) { return std::string(row.param.name); });

// A user who may write the destination exchanges one of its directories,
// dst/l/l, with a copy of it outside (alt/l), just before the walk's first
// write, when only the thread that writes has found dst/l/l. On threads,
// every pair below goes to the directory the walk found there, or is
// refused as "Stale file handle": the walk never writes in both trees.
class ProgramHandOver : public posix_test::TempTree {};

size_t Granted(const std::string& dir) {
  size_t count = 0;
  for (const std::string& line : posix_test::SplitLines(TreeAcl(dir))) {
    count += line.compare(0, 13, "user:65534:rw") == 0;
  }
  return count;
}

TEST_F(ProgramHandOver, ExchangedDirectoryNeverSplitsTheWalkInTwoTrees) {
  // The exchange lands between threads' opens as the scheduler lets them
  // come: a few runs make the walk of both trees likely, were it possible.
  for (int run = 0; run < 4; ++run) {
    Sh("cd " + root + " && rm -rf src dst alt && mkdir -p src/l/l"
       " && for d in a b c d e f g h; do mkdir src/l/l/$d"
       " && for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do touch src/l/l/$d/f$i; done; done"
       " && setfacl -R -m u:nobody:rwx src && cp -a src dst && setfacl -R -b dst"
       " && mkdir alt && cp -a dst/l/l alt/l");
    const posix_test::ProcessResult result = posix_test::RunProcess(
        {AT_SYSCALL, "write", "1", "swap", "dst/l/l", "alt/l", ACLGRAFT_EXE, "-j4", "-e", "-q",
         "-d", "src", "dst"},
        root);
    ASSERT_NE(result.err.find("acted 1"), std::string::npos) << result.err;
    // The directory found first now is alt/l; what took its name is the copy.
    const size_t inFound = Granted(Path("alt/l"));
    const size_t inCopy = Granted(Path("dst/l/l"));
    EXPECT_GT(inFound, 0u);
    EXPECT_EQ(inCopy, 0u) << result.out;
    for (const std::string& line : posix_test::SplitLines(result.out)) {
      EXPECT_NE(line.find(": Stale file handle"), std::string::npos) << line;
    }
  }
}

// The destination's directory swapped for a link after the walk checked it
// and before it opens it for the first pair below: the open itself must
// refuse the link, and say that it is one. src holds the one directory, so
// that the first attribute read after the layer's probe of its way (the
// second) is that of its first entry whatever the listing order.
class ProgramRaceAtOpen : public posix_test::TempTree {};

TEST_F(ProgramRaceAtOpen, DestinationSwappedBetweenItsCheckAndItsOpen) {
  Sh("cd " + root + " && mkdir -p src/sub outside && touch src/sub/f outside/f"
     " && setfacl -R -m u:nobody:rwx src && setfacl -m u:daemon:r outside/f");
  const std::string before = TreeAcl(Path("outside"));
  // The plain walk, and the same on a thread of -j4.
  for (const char* jobs : {"-j1", "-j4"}) {
    Sh("cd " + root + " && rm -rf dst lnk && mkdir -p dst/sub && touch dst/sub/f"
       " && ln -s outside lnk");
    const posix_test::ProcessResult result = posix_test::RunProcess(
        {AT_SYSCALL, "read", "2", "swap", "dst/sub", "lnk", ACLGRAFT_EXE, jobs, "-d", "-q", "src",
         "dst"},
        root);
    ASSERT_NE(result.err.find("acted 1"), std::string::npos) << jobs << result.err;
    EXPECT_EQ(TreeAcl(Path("outside")), before) << jobs;
    EXPECT_EQ(result.status, 1) << jobs;
    EXPECT_EQ(result.out,
              "Error writing descriptor to dst/sub/f: Too many levels of symbolic links\n")
        << jobs;
  }
}

class ProgramDepth : public posix_test::TempTree {};

// A walk 128 levels deep holds one descriptor per level of each tree.
TEST_F(ProgramDepth, DeepestWalkRunsWithinThreeHundredDescriptors) {
  std::string below;
  while (3 + below.size() + 2 + 2 <= 260) below += "/a";  // "src" below "/f"
  Sh("cd " + root + " && mkdir -p src" + below + " dst" + below + " && touch src" + below +
     "/f dst" + below + "/f && setfacl -R -m u:nobody:rwx src");
  const posix_test::ProcessResult result = posix_test::RunProcess(
      {"sh", "-c", "ulimit -n 300 && exec \"$0\" -d -q src dst", ACLGRAFT_EXE}, root);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(posix_test::Acl(Path("dst" + below)), posix_test::Acl(Path("src" + below)));
  // Fewer descriptors than levels: the listings above let go of their
  // directories while they wait, the chains of the levels above the
  // deepest, and each is taken up again on the way back: the same copy.
  Sh("setfacl -R -b " + Path("dst"));
  for (const char* jobs : {"-j1", "-j8"}) {
    const posix_test::ProcessResult starved = posix_test::RunProcess(
        {"sh", "-c", std::string("ulimit -n 32 && exec \"$0\" ") + jobs + " -d -q src dst",
         ACLGRAFT_EXE},
        root);
    EXPECT_EQ(starved.status, 0) << jobs << starved.out << starved.err;
    EXPECT_EQ(starved.out, "") << jobs;
    EXPECT_EQ(TreeAcl(Path("dst")), TreeAcl(Path("src"))) << jobs;
  }
}

// Many branches at once on many threads under a small descriptor limit:
// the walk runs on as many threads as the limit has room for, and copies
// every list with no failure of its own making, whatever -j asks for.
TEST_F(ProgramDepth, ThreadsBeyondTheDescriptorLimitAreNotStarted) {
  Sh("cd " + root + " && mkdir src && for b in $(seq 64); do"
     " mkdir -p src/b$b/l/l/l/l/l/l/l/l/l/l/l/l && touch src/b$b/l/l/l/l/l/l/l/l/l/l/l/l/f; done"
     " && setfacl -R -m u:nobody:rx src && cp -a src dst && setfacl -R -b dst");
  for (const char* limit : {"24", "32", "48"}) {
    for (const char* jobs : {"-j8", "-j64"}) {
      Sh("setfacl -R -b " + Path("dst"));
      const posix_test::ProcessResult result = posix_test::RunProcess(
          {"sh", "-c", std::string("ulimit -n ") + limit + " && exec \"$0\" " + jobs +
                           " -e -q -d src dst",
           ACLGRAFT_EXE},
          root);
      EXPECT_EQ(result.status, 0) << limit << " " << jobs << "\n" << result.out;
      EXPECT_EQ(result.out, "") << limit << " " << jobs;
      EXPECT_EQ(TreeAcl(Path("dst")), TreeAcl(Path("src"))) << limit << " " << jobs;
    }
  }
}

// Running out of descriptors is the program's failure, not the tree's: it is
// told with the reading line and the system's text, never as a missing
// directory.
TEST_F(ProgramDepth, OutOfDescriptorsIsNoMissingDirectory) {
  Sh("cd " + root + " && mkdir -p src/x/x/x/x/x/x/x/x/x/x dst/x/x/x/x/x/x/x/x/x/x"
     " && touch src/x/x/x/x/x/x/x/x/x/x/f dst/x/x/x/x/x/x/x/x/x/x/f");
  const posix_test::ProcessResult result = posix_test::RunProcess(
      {"sh", "-c", "ulimit -n 16 && exec \"$0\" -d -q src dst", ACLGRAFT_EXE}, root);
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_NE(result.out.find(": Too many open files\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Cannot find file"), std::string::npos) << result.out;
}

// Threads hold at most one descriptor a level each, and the looks ahead a
// bounded number: the deepest walk under -j8 runs within a modest limit.
TEST_F(ProgramDepth, DeepestWalkOnEightThreadsRunsWithinBoundedDescriptors) {
  std::string below;
  while (3 + below.size() + 2 + 2 <= 260) below += "/a";
  Sh("cd " + root + " && mkdir -p src" + below + " dst" + below + " && touch src" + below +
     "/f dst" + below + "/f && setfacl -R -m u:nobody:rwx src");
  // One a level per tree for each of the eight threads and the walk's own,
  // and the looks ahead.
  const int limit = 9 * 2 * 130 + 100;
  const posix_test::ProcessResult result = posix_test::RunProcess(
      {"sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" -j8 -d -q src dst",
       ACLGRAFT_EXE},
      root);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(posix_test::Acl(Path("dst" + below)), posix_test::Acl(Path("src" + below)));
}

// A wide tree needs no more descriptors than a narrow one: each directory
// is let go once the walk has left it.
TEST_F(ProgramDepth, WideTreeRunsWithinFewDescriptors) {
  Sh("cd " + root + " && for t in src dst; do for i in $(seq 40); do mkdir -p $t/d$i/e"
     " && touch $t/d$i/e/f; done; done && setfacl -R -m u:nobody:rwx src");
  for (const char* jobs : {"-j1", "-j4"}) {
    // -j4: four threads and the walk's own, two trees, two levels, and the
    // looks ahead.
    const std::string limit = std::string(jobs) == "-j1" ? "20" : "100";
    const posix_test::ProcessResult result = posix_test::RunProcess(
        {"sh", "-c", "ulimit -n " + limit + " && exec \"$0\" " + jobs + " -d -q src dst",
         ACLGRAFT_EXE},
        root);
    EXPECT_EQ(result.status, 0) << jobs << result.out;
    EXPECT_EQ(TreeAcl(Path("dst")), TreeAcl(Path("src"))) << jobs;
  }
}

}  // namespace
