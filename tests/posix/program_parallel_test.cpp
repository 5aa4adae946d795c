// -jN on real files: the lines of the plain walk, byte for byte and in its
// order, whatever the timing; the same lists in the destination; a stop that
// lists every pair it wrote; and the link guarantees on every thread.
#include <csignal>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Acl;
using posix_test::ProcessResult;
using posix_test::Sh;

std::string TreeAcl(const std::string& dir) {
  const ProcessResult result = posix_test::RunProcess({"getfacl", "-R", "-p", "-n", "."}, dir);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

// src and dst alike, many entries in several directories, one directory
// larger than a chunk, and failures planted: a link where a directory and a
// file should be, a missing destination, a name too long, a source that
// nobody may read.
class ProgramParallel : public posix_test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    Sh("cd " + root +
       " && for t in src dst; do mkdir -p $t/big $t/locked/in $t/outside"
       " && for d in a b c d e; do mkdir -p $t/$d/x $t/$d/y"
       " && for f in 1 2 3 4 5 6; do touch $t/$d/f$f $t/$d/x/g$f $t/$d/y/h$f; done; done"
       " && (cd $t/big && seq -f k%03g 300 | xargs touch) && touch $t/locked/in/f; done"
       " && setfacl -R -m u:nobody:rwx,g:nogroup:r src"
       " && setfacl -R -d -m u:daemon:rx src/a src/c"
       " && rm -r dst/b/x && ln -s ../outside dst/b/x"
       " && rm dst/d/f3 && ln -s ../outside/none dst/d/f3"
       " && rm dst/e/f5"
       " && mkdir -p src/c/" + std::string(200, 'p') + " && touch src/c/" + std::string(200, 'p') +
       "/" + std::string(60, 'q'));
    Sh("cd " + root + " && getfacl -R -p -n dst > dst.acl");
  }
  void Restore() { Sh("cd " + root + " && setfacl --restore=dst.acl 2>/dev/null; true"); }
  ProcessResult Walk(const std::vector<std::string>& args, bool unprivileged = false) {
    Restore();
    return Aclgraft(args, unprivileged);
  }
};

TEST_F(ProgramParallel, EveryThreadCountGivesThePlainWalksLines) {
  for (const char* flags : {"-e", "-e -q"}) {
    std::vector<std::string> plainArgs = {"-d", "src", "dst"};
    if (std::string(flags).find("-q") != std::string::npos) plainArgs.insert(plainArgs.begin(), "-q");
    plainArgs.insert(plainArgs.begin(), "-e");
    const ProcessResult plain = Walk(plainArgs);
    ASSERT_EQ(plain.status, 1) << plain.out;
    const std::string plainTree = TreeAcl(Path("dst"));
    for (const char* jobs : {"-j1", "-j2", "-j4", "-j8", "-j"}) {
      std::vector<std::string> args = plainArgs;
      args.insert(args.begin(), jobs);
      const ProcessResult run = Walk(args);
      EXPECT_EQ(run.status, plain.status) << jobs << " " << flags;
      EXPECT_EQ(run.out, plain.out) << jobs << " " << flags;
      EXPECT_EQ(TreeAcl(Path("dst")), plainTree) << jobs << " " << flags;
    }
  }
}

TEST_F(ProgramParallel, RefusedReadsGiveThePlainWalksLines) {
  ACLGRAFT_NEEDS_ROOT("run the program as nobody");
  Sh("cd " + root + " && chmod 444 src/locked && chmod -R a+rwX dst");
  const ProcessResult plain = Walk({"-d", "-e", "src", "dst"}, true);
  ASSERT_NE(plain.out.find("Error reading descriptor for src/locked/in"), std::string::npos)
      << plain.out;
  for (const char* jobs : {"-j3", "-j8"}) {
    const ProcessResult run = Walk({jobs, "-d", "-e", "src", "dst"}, true);
    EXPECT_EQ(run.status, plain.status) << jobs;
    EXPECT_EQ(run.out, plain.out) << jobs;
  }
}

// Without -e the first failure stops the walk: the plain walk's lines come
// first, then only pairs that were under way, each of them written.
TEST_F(ProgramParallel, FailureStopsTheWalkAndListsWhatWasWritten) {
  const ProcessResult plain = Walk({"-d", "src", "dst"});
  ASSERT_EQ(plain.status, 1);
  for (const char* jobs : {"-j2", "-j8"}) {
    const ProcessResult run = Walk({jobs, "-d", "src", "dst"});
    EXPECT_EQ(run.status, 1) << jobs;
    ASSERT_EQ(run.out.compare(0, plain.out.size(), plain.out), 0) << jobs << "\n" << run.out;
    for (const std::string& line : posix_test::SplitLines(run.out.substr(plain.out.size()))) {
      const size_t dash = line.find(" - ");
      ASSERT_NE(dash, std::string::npos) << line;
      EXPECT_EQ(Acl(Path(line.substr(dash + 3))), Acl(Path(line.substr(0, dash)))) << line;
    }
  }
}

// An interrupt while a pair is written: it ends the walk, every pair
// written is listed, and nothing listed was left unwritten.
TEST_F(ProgramParallel, InterruptListsEveryPairWritten) {
  Restore();
  const ProcessResult run = posix_test::RunProcess(
      {AT_SYSCALL, "write", "30", "signal", std::to_string(SIGTERM), ACLGRAFT_EXE, "-j4", "-d",
       "-e", "src/big", "dst/big"},
      root);
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  const std::vector<std::string> lines = posix_test::SplitLines(run.out);
  EXPECT_GE(lines.size(), 30u);
  size_t written = 0;
  for (int k = 1; k <= 300; ++k) {
    char name[16];
    snprintf(name, sizeof name, "k%03d", k);
    const bool copied = Acl(Path(std::string("dst/big/") + name)) ==
                        Acl(Path(std::string("src/big/") + name));
    const std::string line = std::string("src/big/") + name + " - dst/big/" + name;
    const bool listed = run.out.find(line + "\n") != std::string::npos;
    EXPECT_EQ(listed, copied) << name;
    written += copied;
  }
  EXPECT_EQ(written, lines.size());
  EXPECT_LT(written, 300u);
}

}  // namespace

namespace {

// One directory of more subdirectories than a listing may leave pending:
// its lister does some of them itself before it lists on; the plain walk's
// lines all the same.
class ProgramParallelWide : public posix_test::TempTree {};

TEST_F(ProgramParallelWide, ManySubdirectoriesGiveThePlainWalksLines) {
  Sh("cd " + root + " && for t in src dst; do mkdir $t && (cd $t && seq -f d%05g 3000 | xargs mkdir"
     " && touch d00007/f d02999/f); done && setfacl -R -m u:nobody:rwx src");
  const posix_test::ProcessResult plain = Aclgraft({"-d", "src", "dst"});
  ASSERT_EQ(plain.status, 0) << plain.out;
  Sh("cd " + root + " && setfacl -R -b dst");
  for (const char* jobs : {"-j3", "-j8"}) {
    const posix_test::ProcessResult run = Aclgraft({jobs, "-d", "src", "dst"});
    EXPECT_EQ(run.status, 0) << jobs;
    EXPECT_EQ(run.out, plain.out) << jobs;
  }
}

}  // namespace
