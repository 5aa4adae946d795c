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
  return syscall(464, AT_FDCWD, "/", 0, "system.posix_acl_access", &args, sizeof args) >= 0 ||
         errno != ENOSYS;
}

struct SwapCase {
  const char* name;
  const char* when;  // "read" or "write": the kind of attribute call
  int nth;           // the swap comes just before the nth call of that kind
  const char* side;  // the tree whose directory sub is swapped for a link to outside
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
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_NE(result.out.find(": Too many levels of symbolic links\n"), std::string::npos)
      << result.out;
  // The layer uses what the kernel offers, and nothing else.
  const bool at = KernelHasXattrat();
  EXPECT_NE(result.err.find(at ? "writes: path 0," : ", at 0\n"), std::string::npos) << result.err;
}

// The walk of sub (src, then dst, in listing order): the source's reads come
// before each write, so the nth read of sub's first entry comes after the
// check of dst/sub and before anything below it was written.
INSTANTIATE_TEST_SUITE_P(
    Moments, ProgramRace,
    ::testing::Values(SwapCase{"DestinationBeforeItsFirstWriteBelow", "read", 2, "dst"},
                      SwapCase{"DestinationAfterItsFirstWriteBelow", "write", 2, "dst"},
                      SwapCase{"DestinationLate", "write", 5, "dst"},
                      SwapCase{"SourceAfterItsListing", "read", 2, "src"},
                      SwapCase{"SourceLate", "read", 6, "src"}),
    [](const ::testing::TestParamInfo<SwapCase>& row) { return std::string(row.param.name); });

class ProgramDepth : public posix_test::TempTree {};

// The deepest walk a name of MAX_PATH characters allows holds one
// descriptor per level of each tree.
TEST_F(ProgramDepth, DeepestWalkRunsWithinThreeHundredDescriptors) {
  std::string below;
  while (3 + below.size() + 2 + 2 <= 260) below += "/a";  // "src" below "/f"
  Sh("cd " + root + " && mkdir -p src" + below + " dst" + below + " && touch src" + below +
     "/f dst" + below + "/f && setfacl -R -m u:nobody:rwx src");
  const posix_test::ProcessResult result = posix_test::RunProcess(
      {"sh", "-c", "ulimit -n 300 && exec \"$0\" -d -q src dst", ACLGRAFT_EXE}, root);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(posix_test::Acl(Path("dst" + below)), posix_test::Acl(Path("src" + below)));
  // Fewer descriptors than levels: a failure line, no crash.
  const posix_test::ProcessResult starved = posix_test::RunProcess(
      {"sh", "-c", "ulimit -n 40 && exec \"$0\" -d -q src dst", ACLGRAFT_EXE}, root);
  EXPECT_EQ(starved.status, 1) << starved.out << starved.err;
  EXPECT_NE(starved.out, "");
}

}  // namespace
