/*
 * Builds two directory trees with the same names but different access control lists on a real file
 * system, runs the program on them and compares the lists as text. The fixture prepares both trees
 * anew for each test and confirms that they differ, so equal lists after a run are evidence of a
 * copy. Where a list has to stay as it was, the test saves it before the run.
 */
#include <map>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Acl;
using posix_test::Sh;
using posix_test::SplitLines;

// src and dst hold the same names; every entry's list differs between them.
class ProgramTree : public posix_test::TempTree {
 protected:
  // Leaves out src and dst themselves, so a test concerned with the two roots compares them
  // separately. The number of names is also the number of output lines expected from a full
  // descent.
  const std::vector<std::string> names = {"a.txt", "sub", "sub/x", "sub/deep", "sub/deep/y",
                                          "empty", "plain"};
  void SetUp() override {
    TempTree::SetUp();
    // Every entry is created before a default list is set, because a new entry inherits from a
    // directory that has one. In dst the recursive step gives every entry u:bin:rwx, a user that
    // src never names.
    Sh("cd " + root +
       " && for t in src dst; do mkdir -p $t/sub/deep $t/empty"
       " && touch $t/a.txt $t/sub/x $t/sub/deep/y $t/plain; done"
       " && setfacl -m u:nobody:rw,g:nogroup:r,m::rw src/a.txt"
       " && setfacl -m u:daemon:r,m::r src/sub/x && chmod 640 src/sub/deep/y"
       " && setfacl -m g:nogroup:rwx -d -m u:nobody:rx,g::r src/sub"
       " && setfacl -d -m u:daemon:rwx src/sub/deep && setfacl -m u:nobody:x src/empty"
       " && chmod 600 src/plain"
       " && setfacl -R -m u:bin:rwx dst && setfacl -d -m u:bin:r dst/empty dst/sub");
    // A pair that already matched would pass the later comparisons without any copy. A fatal
    // failure here keeps the test body from running.
    for (const std::string& name : names) {
      ASSERT_NE(Acl(Path("src/" + name)), Acl(Path("dst/" + name))) << name;
    }
  }
  // Reads both sides as they stand at the call, so it belongs after the run. EXPECT lets one call
  // report every name that differs.
  void ExpectCopied() {
    for (const std::string& name : names) {
      EXPECT_EQ(Acl(Path("dst/" + name)), Acl(Path("src/" + name))) << name;
    }
  }
};

TEST_F(ProgramTree, DescentCopiesEveryListInPostOrder) {
  const std::string dstRoot = Acl(Path("dst"));
  const posix_test::ProcessResult result = Aclgraft({"-d", "src/*", "dst/*"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  ExpectCopied();
  EXPECT_EQ(Acl(Path("dst")), dstRoot);  // the directory above the pattern is left alone
  // One line per pair, every entry after all that lies below it.
  const std::vector<std::string> lines = SplitLines(result.out);
  std::map<std::string, size_t> position;
  for (size_t i = 0; i < lines.size(); ++i) position[lines[i]] = i;
  ASSERT_EQ(lines.size(), names.size()) << result.out;
  for (const std::string& name : names) {
    const std::string line = "src/" + name + " - dst/" + name;
    ASSERT_EQ(position.count(line), 1u) << line << "\n" << result.out;
    for (const std::string& below : names) {
      // The added slash keeps an entry from matching itself: "sub" selects sub/x, sub/deep and
      // sub/deep/y, whose lines must all come before its own.
      if (below.rfind(name + "/", 0) == 0) {
        EXPECT_LT(position["src/" + below + " - dst/" + below], position[line]) << below;
      }
    }
  }
}

TEST_F(ProgramTree, NamedDirectoryIsCopiedLastAndQuietPrintsNothing) {
  // The two roots get different named users here, since ExpectCopied does not cover them and the
  // last check compares them directly.
  Sh("setfacl -m u:nobody:rwx " + Path("src") + " && setfacl -m u:bin:r " + Path("dst"));
  const posix_test::ProcessResult result = Aclgraft({"-d", "-q", Path("src"), Path("dst")});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  ExpectCopied();
  EXPECT_EQ(Acl(Path("dst")), Acl(Path("src")));
}

TEST_F(ProgramTree, WithoutDescentOnlyTheMatchedEntriesChange) {
  const std::string before = Acl(Path("dst/sub/x"));
  const posix_test::ProcessResult result = Aclgraft({"src/*", "dst/*"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Acl(Path("dst/sub")), Acl(Path("src/sub")));
  EXPECT_EQ(Acl(Path("dst/sub/x")), before);
}

TEST_F(ProgramTree, WildcardsCarryIntoTheDestinationsWildcards) {
  // b.txt gets nobody:r where a.txt has nobody:rw, so a pairing with the wrong copy_of_ file would
  // show.
  Sh("cd " + root + " && touch src/b.txt dst/copy_of_a.txt dst/copy_of_b.txt"
     " && setfacl -m u:nobody:r src/b.txt");
  const posix_test::ProcessResult result = Aclgraft({"src/*.txt", "dst/copy_of_*"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(Acl(Path("dst/copy_of_a.txt")), Acl(Path("src/a.txt")));
  EXPECT_EQ(Acl(Path("dst/copy_of_b.txt")), Acl(Path("src/b.txt")));
}

TEST_F(ProgramTree, MismatchedWildcardsCopyNothing) {
  const std::string before = Acl(Path("dst/a.txt"));
  const posix_test::ProcessResult result = Aclgraft({"-e", "src/*.txt", "dst/?.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "The two sets of wildcards \"src/*.txt\" and \"dst/?.txt\" do not match\n");
  EXPECT_EQ(Acl(Path("dst/a.txt")), before);
}

// Below the operands a file's pair asks its destination for a default list
// only where the destination's directory shows an entry of that name that
// is a directory: there the file's lists still replace both of its lists,
// at every depth, in a run and in a dry run alike.
TEST_F(ProgramTree, FileOntoADirectoryBelowTakesItsDefaultListAway) {
  // Two destinations become directories with a default list while their sources stay files, one
  // directly under dst and one a level deeper.
  Sh("cd " + root + " && rm dst/plain dst/sub/x && mkdir dst/plain dst/sub/x"
     " && setfacl -d -m u:bin:r dst/plain dst/sub/x");
  const posix_test::ProcessResult dry = Aclgraft({"-n", "-d", "src/*", "dst/*"});
  EXPECT_NE(dry.out.find("src/plain - dst/plain\n"), std::string::npos) << dry.out;
  ASSERT_EQ(Aclgraft({"-d", "-q", "src/*", "dst/*"}).status, 0);
  for (const char* name : {"plain", "sub/x"}) {
    EXPECT_EQ(Acl(Path(std::string("dst/") + name)), Acl(Path(std::string("src/") + name)))
        << name;
  }
  // After the real run a dry run has to return 0, as no pair is left to change.
  const posix_test::ProcessResult again = Aclgraft({"-n", "-d", "src/*", "dst/*"});
  EXPECT_EQ(again.status, 0) << again.out;
}

TEST_F(ProgramTree, SecondRunFindsNothingToChange) {
  ASSERT_EQ(Aclgraft({"-d", "-q", "src/*", "dst/*"}).status, 0);
  const posix_test::ProcessResult again = Aclgraft({"-d", "-q", "src/*", "dst/*"});
  EXPECT_EQ(again.status, 0);
  ExpectCopied();
}

}  // namespace
