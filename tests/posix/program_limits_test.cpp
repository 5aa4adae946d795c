// -j at the edges of what the process may have: descriptors, memory and
// threads. The run goes on with what it has, or says what it lacks; it
// never aborts, and every pair it wrote is listed.
#include <set>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Acl;
using posix_test::ProcessResult;
using posix_test::Sh;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their runtimes need room and threads of their own
#else
constexpr bool kSanitized = false;
#endif

class ProgramLimits : public posix_test::TempTree {
 protected:
  // src and dst alike: n files in one directory.
  void MakeFlat(int n) {
    Sh("cd " + root + " && mkdir -p src/flat dst/flat && (cd src/flat && seq -f k%05g " +
       std::to_string(n) + " | xargs touch) && (cd dst/flat && seq -f k%05g " +
       std::to_string(n) + " | xargs touch) && setfacl -R -m u:nobody:rwX src");
  }
  // Every line listed names a pair whose destination took its source's
  // list, and every such destination is listed.
  void ExpectListedEqualsWritten(const ProcessResult& run, int n) {
    std::set<std::string> listed;
    for (const std::string& line : posix_test::SplitLines(run.out)) {
      const size_t dash = line.find(" - ");
      if (dash == std::string::npos) {
        EXPECT_NE(line.find(": Cannot allocate memory"), std::string::npos) << line;
        continue;
      }
      EXPECT_TRUE(listed.insert(line.substr(dash + 3)).second) << "listed twice: " << line;
    }
    // One getfacl for the whole directory: each file's list after its name;
    // a copied one names nobody, as the source's does.
    const std::string all =
        posix_test::RunProcess({"sh", "-c", "cd dst/flat && getfacl -p -n *"}, root).out;
    for (int k = 1; k <= n; ++k) {
      char name[32];
      snprintf(name, sizeof name, "k%05d", k);
      const size_t at = all.find(std::string("# file: ") + name + "\n");
      ASSERT_NE(at, std::string::npos) << name;
      const std::string acl = all.substr(at, all.find("\n\n", at) - at);
      const bool took = acl.find("user:65534:") != std::string::npos;
      EXPECT_EQ(listed.count(std::string("dst/flat/") + name) == 1, took) << name;
    }
  }
};

// 64 threads over 64 branches 20 levels deep, where the process may open
// no more than 1,024 descriptors at all (soft and hard): the plain walk's
// lines.
TEST_F(ProgramLimits, SixtyFourThreadsOnDeepBranchesWithinAThousandDescriptors) {
  std::string chain;
  for (int level = 1; level <= 20; ++level) chain += "/l" + std::to_string(level);
  Sh("cd " + root + " && for t in src dst; do for b in $(seq 64); do mkdir -p $t/b$b" + chain +
     " && touch $t/b$b" + chain + "/f $t/b$b/l1/f; done; done && setfacl -R -m u:nobody:rx src");
  const auto run = [this](const std::string& jobs) {
    return posix_test::RunProcess(
        {"sh", "-c", "ulimit -n 1024 && exec \"$0\" " + jobs + " -d src dst", ACLGRAFT_EXE}, root);
  };
  const ProcessResult plain = run("-j1");
  ASSERT_EQ(plain.status, 0) << plain.out;
  Sh("cd " + root + " && setfacl -R -b dst");
  const ProcessResult wide = run("-j64");
  EXPECT_EQ(wide.status, 0) << wide.out.substr(0, 2000);
  EXPECT_EQ(wide.out, plain.out);
  EXPECT_EQ(Acl(Path("dst/b64" + chain + "/f")), Acl(Path("src/b64" + chain + "/f")));
}

// Memory so short that threads, and then the walk's own allocations, fail:
// a line that says so, or a run on fewer threads; never an abort.
TEST_F(ProgramLimits, WantOfMemoryIsALineNotAnAbort) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime cannot start under a small ulimit -v";
  const int n = 3000;
  MakeFlat(n);
  for (int kib = 9000; kib <= 72000; kib += 1500) {
    Sh("cd " + root + " && setfacl -R -b dst");
    const ProcessResult run = posix_test::RunProcess(
        {"sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" -j8 -d src/flat dst/flat",
         ACLGRAFT_EXE},
        root);
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.err;
    EXPECT_EQ(run.err, "");
    ExpectListedEqualsWritten(run, n);
  }
}

// No thread can be made (nobody may run one process): the walk runs on the
// calling thread alone, and gives the plain walk's lines.
TEST_F(ProgramLimits, NoThreadsToBeHadIsARunOnOne) {
  ACLGRAFT_NEEDS_ROOT("run the program as nobody under a limit of processes");
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime needs a thread of its own at exit";
  const int n = 500;
  MakeFlat(n);
  Sh("cd " + root + " && chown -R nobody dst");
  const ProcessResult run = posix_test::RunProcess(
      posix_test::AsNobody(
          {"prlimit", "--nproc=1:1", "--", ACLGRAFT_EXE, "-j8", "-d", "src/flat", "dst/flat"}),
      root);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(posix_test::SplitLines(run.out).size(), static_cast<size_t>(n + 1));
  ExpectListedEqualsWritten(run, n);
}

// A chain 1,500 levels deep under memory too short for the plain walk to
// hold a listing of every level: the walk stops with a line that says so,
// never an abort or a fault. The levels above the stop keep their lists.
TEST_F(ProgramLimits, WantOfMemoryOnADeepChainIsALine) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime cannot start under a small ulimit -v";
  std::string part;
  for (int i = 0; i < 100; ++i) part += "dddddddd/";
  Sh("cd " + root + " && for t in src dst; do (mkdir $t && cd -P $t && i=0 && while [ $i -lt 15 ];"
     " do mkdir -p " + part + " && cd -P " + part + " && i=$((i+1)); done && touch f); done");
  bool stopped = false;
  // Below about 6,500 KiB the C++ runtime itself cannot start.
  for (int kib = 7000; kib <= 31000; kib += 4000) {
    const ProcessResult run = posix_test::RunProcess(
        {"sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" -d src dst", ACLGRAFT_EXE},
        root);
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.err;
    EXPECT_EQ(run.err, "");
    if (run.status == 1) {
      stopped = true;
      const std::vector<std::string> lines = posix_test::SplitLines(run.out);
      ASSERT_EQ(lines.size(), 1u) << run.out.substr(0, 300);
      EXPECT_EQ(lines[0].compare(0, 29, "Error reading descriptor for "), 0);
      EXPECT_EQ(lines[0].substr(lines[0].size() - 24), ": Cannot allocate memory");
    } else {
      EXPECT_EQ(posix_test::SplitLines(run.out).size(), 1502u);
    }
  }
  EXPECT_TRUE(stopped) << "no limit was small enough to stop the walk";
}

}  // namespace
