// What the lines say: names that cannot forge a line, the system's own
// reason in every failure line (on whichever thread the failure came), and
// the container where no way to reach an entry safely is allowed.
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::ProcessResult;
using posix_test::RunProcess;
using posix_test::Sh;
using posix_test::SplitLines;

std::multiset<std::string> LineSet(const std::string& out) {
  const std::vector<std::string> lines = SplitLines(out);
  return std::multiset<std::string>(lines.begin(), lines.end());
}

class ProgramNames : public posix_test::TempTree {};

// A newline, a tab, an escape and a delete in names on both sides of a pair:
// one line a pair, '?' in their places; other bytes as they are.
TEST_F(ProgramNames, ControlCharactersArePrintedAsQuestionMarks) {
  Sh("cd " + root + " && mkdir src dst && for t in src dst; do"
     " touch \"$t/a$(printf '\\nError writing descriptor to x: y')\" \"$t/t$(printf '\\t')x\""
     " \"$t/e$(printf '\\033')[2Jz\" \"$t/d$(printf '\\177')\" \"$t/caf$(printf '\\303\\251')\";"
     " done && touch \"src/$(printf 'n\\nl')\" && setfacl -R -m u:nobody:r src");
  const std::multiset<std::string> expected = {
      "src/a?Error writing descriptor to x: y - dst/a?Error writing descriptor to x: y",
      "src/t?x - dst/t?x",
      "src/e?[2Jz - dst/e?[2Jz",
      "src/d? - dst/d?",
      "src/caf\xc3\xa9 - dst/caf\xc3\xa9",
      "Error writing descriptor to dst/n?l: No such file or directory",
  };
  for (const char* jobs : {"-j1", "-j8"}) {
    const ProcessResult result = Aclgraft({jobs, "-e", "src/*", "dst/*"});
    EXPECT_EQ(result.status, 1) << jobs;
    EXPECT_EQ(LineSet(result.out), expected) << jobs << "\n" << result.out;
  }
  // A pattern that matches nothing is a name too.
  const ProcessResult none = Aclgraft({"src/x\x1b[31m*", "dst/*"});
  EXPECT_EQ(none.out, "Cannot find file \"src/x?[31m*\"\n");
}

struct FailureCase {
  const char* name;
  std::vector<std::string> tool;  // at_syscall's moment and action
  const char* line;
};

class ProgramFailureText : public posix_test::TempTree,
                           public ::testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    Sh("cd " + root + " && mkdir -p src/d dst/d && touch src/d/f dst/d/f"
       " && setfacl -R -m u:nobody:rwx src");
  }
};

// Each failure keeps its own errno from the call to the line, on the plain
// walk and under -j, where the call and the line may be on two threads.
TEST_P(ProgramFailureText, LineTellsTheSystemsOwnReason) {
  for (const char* jobs : {"-j1", "-j8"}) {
    std::vector<std::string> argv = {AT_SYSCALL};
    argv.insert(argv.end(), GetParam().tool.begin(), GetParam().tool.end());
    argv.insert(argv.end(), {ACLGRAFT_EXE, jobs, "-d", "src", "dst"});
    const ProcessResult result = RunProcess(argv, root);
    ASSERT_NE(result.err.find("acted 1"), std::string::npos) << result.err;
    EXPECT_EQ(result.status, 1) << jobs;
    if (std::string(jobs) == "-j1") {
      EXPECT_EQ(result.out, std::string(GetParam().line) + "\n");
    } else {
      // Which listing is the second depends on the threads; the reason
      // does not.
      const std::vector<std::string> lines = SplitLines(result.out);
      ASSERT_FALSE(lines.empty());
      const std::string line = GetParam().line;
      const std::string reason = line.substr(line.rfind(": "));
      EXPECT_EQ(lines.back().substr(0, 13), line.substr(0, 13)) << result.out;
      EXPECT_EQ(lines.back().substr(lines.back().rfind(": ")), reason) << result.out;
    }
  }
}

// The first read is the layer's probe of its way. On the plain walk the
// first listing is that of src, the second that of src/d.
INSTANTIATE_TEST_SUITE_P(
    Errnos, ProgramFailureText,
    ::testing::Values(
        FailureCase{"ListingBrokenByEio",
                    {"list", "2", "fail", std::to_string(EIO), "1"},
                    "Error reading descriptor for src/d/*: Input/output error"},
        FailureCase{"WriteRefusedWithEperm",
                    {"write", "1", "fail", std::to_string(EPERM), "1"},
                    "Error writing descriptor to dst/d/f: Operation not permitted"},
        FailureCase{"ReadWithEnfile",
                    {"read", "2", "fail", std::to_string(ENFILE), "1"},
                    "Error reading descriptor for src/d/f: Too many open files in system"},
        FailureCase{"ReadWithEmfile",
                    {"read", "2", "fail", std::to_string(EMFILE), "1"},
                    "Error reading descriptor for src/d/f: Too many open files"}),
    [](const ::testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.name); });

struct Container {
  const char* name;
  std::vector<std::string> refused;  // without_xattrat's options
  bool withProc;
  bool works;
};

class ProgramContainer : public posix_test::TempTree,
                         public ::testing::WithParamInterface<Container> {};

// Filters of system calls as containers have them: the way that works is
// taken, the same at -j1 and -j8; with none, one line before anything is
// read.
TEST_P(ProgramContainer, WayThatWorksIsTakenOrOneLineSaysThereIsNone) {
  ACLGRAFT_NEEDS_ROOT("hide /proc in a mount namespace of its own");
  const Container& box = GetParam();
  if (RunProcess({"unshare", "-m", "--propagation", "private", "true"}, root).status != 0) {
    // A chroot whose root is no mount point, or a container that refuses it.
    GTEST_SKIP() << "no mount namespace of its own can be made here";
  }
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reads its options, and LeakSanitizer the threads, from
  // /proc.
  if (!box.withProc) GTEST_SKIP() << "AddressSanitizer cannot run without /proc";
#endif
  Sh("cd " + root + " && mkdir -p src/d dst/d && touch src/a src/d/f dst/a dst/d/f"
     " && setfacl -R -m u:nobody:rwx src && setfacl -d -m u:bin:r src/d");
  for (const char* jobs : {"-j1", "-j8"}) {
    Sh("cd " + root + " && setfacl -R -b dst");
    const std::string before = posix_test::Acl(Path("dst/d"));
    std::string command = "\"$0\"";
    for (const std::string& option : box.refused) command += " " + option;
    command += " \"$1\" " + std::string(jobs) + " -d src dst";
    if (!box.withProc) command = "umount -l /proc && " + command;
    const ProcessResult result = RunProcess(
        {"unshare", "-m", "--propagation", "private", "sh", "-c", command, WITHOUT_XATTRAT,
         ACLGRAFT_EXE},
        root);
    if (box.works) {
      EXPECT_EQ(result.status, 0) << jobs << result.out << result.err;
      EXPECT_EQ(SplitLines(result.out).size(), 4u) << jobs << result.out;
      EXPECT_EQ(posix_test::Acl(Path("dst/d")), posix_test::Acl(Path("src/d"))) << jobs;
      EXPECT_EQ(posix_test::Acl(Path("dst/d/f")), posix_test::Acl(Path("src/d/f"))) << jobs;
    } else {
      EXPECT_EQ(result.status, 1) << jobs;
      EXPECT_EQ(result.out,
                "Cannot start the walk: the system refuses every way to reach an entry without "
                "following a link (the *xattrat calls, a current directory for each thread, "
                "/proc/self/fd)\n")
          << jobs;
      EXPECT_EQ(posix_test::Acl(Path("dst/d")), before) << jobs;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, ProgramContainer,
    ::testing::Values(
        Container{"FchdirRefused", {"--refuse-fchdir"}, true, true},
        Container{"UnshareRefused", {"--eperm", "--refuse-unshare"}, true, true},
        Container{"FchdirRefusedWithoutProc", {"--refuse-fchdir"}, false, false},
        Container{"UnshareRefusedWithoutProc", {"--refuse-unshare"}, false, false},
        Container{"OnlyXattratMissingWithoutProc", {}, false, true}),
    [](const ::testing::TestParamInfo<Container>& row) { return std::string(row.param.name); });

}  // namespace
