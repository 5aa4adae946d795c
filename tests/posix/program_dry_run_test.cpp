// The dry run on real files: which destinations a run would change, told by
// the lines and the status, with nothing written.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Acl;
using posix_test::Sh;

// src and dst hold the same names. Some destinations differ from their
// sources, each in one way; the rest already equal them.
class ProgramDryRun : public posix_test::TempTree {
 protected:
  const std::vector<std::string> names = {"access", "default", "nodefault", "same", "dir",
                                          "dir/same", "dir/mode"};
  void SetUp() override {
    TempTree::SetUp();
    Sh("cd " + root +
       " && for t in src dst; do mkdir -p $t/default $t/nodefault $t/dir"
       " && touch $t/access $t/same $t/dir/same $t/dir/mode; done"
       " && setfacl -m u:nobody:rw src/access"
       " && setfacl -d -m u:daemon:rx src/default"
       " && setfacl -d -m u:daemon:rx dst/nodefault"
       " && chmod 600 src/dir/mode");
  }
  // Every destination's lists and change time.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> state;
    for (const std::string& name : names) {
      struct stat st;
      EXPECT_EQ(lstat(Path("dst/" + name).c_str(), &st), 0) << name;
      state[name] = Acl(Path("dst/" + name)) + "ctime " + std::to_string(st.st_ctim.tv_sec) + "." +
                    std::to_string(st.st_ctim.tv_nsec);
    }
    return state;
  }
};

TEST_F(ProgramDryRun, NamesExactlyWhatARunWouldChangeAndChangesNothing) {
  const std::map<std::string, std::string> before = Snapshot();
  const posix_test::ProcessResult dry = Aclgraft({"-n", "-d", "src/*", "dst/*"});
  EXPECT_EQ(dry.status, 3) << dry.out;
  std::vector<std::string> lines = posix_test::SplitLines(dry.out);
  std::sort(lines.begin(), lines.end());
  const std::vector<std::string> want = {
      "src/access - dst/access", "src/default - dst/default", "src/dir/mode - dst/dir/mode",
      "src/nodefault - dst/nodefault"};
  EXPECT_EQ(lines, want) << dry.out;
  EXPECT_EQ(Snapshot(), before);

  const posix_test::ProcessResult run = Aclgraft({"-q", "-d", "src/*", "dst/*"});
  EXPECT_EQ(run.status, 0) << run.out;
  for (const std::string& name : names) {
    EXPECT_EQ(Acl(Path("dst/" + name)), Acl(Path("src/" + name))) << name;
  }
  const posix_test::ProcessResult again = Aclgraft({"-n", "-d", "src/*", "dst/*"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
}

TEST_F(ProgramDryRun, QuietLeavesOnlyTheStatus) {
  const posix_test::ProcessResult dry = Aclgraft({"-n", "-q", "-d", "src", "dst"});
  EXPECT_EQ(dry.status, 3);
  EXPECT_EQ(dry.out, "");
}

// A failure outweighs a difference; -e goes on past it, and the first
// difference stops nothing.
TEST_F(ProgramDryRun, FailuresAreReportedAsInARun) {
  Sh("cd " + root + " && rm dst/same && ln -s ../src/same dst/same");
  const std::string target = Acl(Path("src/same"));
  const posix_test::ProcessResult dry = Aclgraft({"-n", "-e", "src/*", "dst/*"});
  EXPECT_EQ(dry.status, 1) << dry.out;
  EXPECT_NE(dry.out.find("Error writing descriptor to dst/same: Too many levels of symbolic links\n"),
            std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("src/access - dst/access\n"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("src/nodefault - dst/nodefault\n"), std::string::npos) << dry.out;
  EXPECT_EQ(Acl(Path("src/same")), target);
  const posix_test::ProcessResult stops = Aclgraft({"-n", "src/same", "dst/same"});
  EXPECT_EQ(stops.status, 1);
}

TEST_F(ProgramDryRun, UnreadableSourceIsAFailure) {
  ACLGRAFT_NEEDS_ROOT("run the program as nobody");
  // A directory that may be listed but not searched: its entries' lists
  // cannot be read.
  Sh("cd " + root + " && chmod 444 src/dir");
  const posix_test::ProcessResult dry = Aclgraft({"-n", "-q", "src/dir/*", "dst/dir/*"}, true);
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(posix_test::SplitLines(dry.out)[0].rfind("Error reading descriptor for src/dir/", 0), 0u)
      << dry.out;
}

}  // namespace
