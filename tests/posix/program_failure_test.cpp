/*
 * Runs the program as a process against sources and destinations that fail in different ways, and
 * checks the exact message, the exit status and which lists were written. The error text also
 * tells which side failed: "reading" names the source, "writing" the destination. Cases that
 * depend on permissions run the program as nobody, since root passes the checks they rely on.
 */
#include <unistd.h>

#include <string>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Acl;
using posix_test::Sh;

class ProgramFailure : public posix_test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    // dst/d is left without an f, so the pair for src/d/f has no destination unless a test makes
    // one.
    Sh("cd " + root + " && mkdir -p src/d dst/d && touch src/a src/d/f src/z dst/a dst/z"
       " && setfacl -m u:nobody:r src/a src/d src/d/f src/z");
  }
};

TEST_F(ProgramFailure, MissingDestinationStopsTheWalkOrGoesOnWithContinue) {
  {
    // A directory's own list is written after those of its entries: the failure on dst/d/f comes
    // first, so without -e dst/d keeps its old list. With -e the directory is still done, but the
    // status stays 1.
    const posix_test::ProcessResult result = Aclgraft({"-d", "-q", "src/d", "dst/d"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Error writing descriptor to dst/d/f: No such file or directory\n");
    EXPECT_NE(Acl(Path("dst/d")), Acl(Path("src/d")));  // the walk stopped before it
  }
  const posix_test::ProcessResult result = Aclgraft({"-d", "-q", "-e", "src/d", "dst/d"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Error writing descriptor to dst/d/f: No such file or directory\n");
  EXPECT_EQ(Acl(Path("dst/d")), Acl(Path("src/d")));
}

TEST_F(ProgramFailure, SourceMatchingNothingIsAFailure) {
  const posix_test::ProcessResult result = Aclgraft({"src/*.none", "dst/*"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Cannot find file \"src/*.none\"\n");
}

TEST_F(ProgramFailure, UnreadableSourceIsReportedAndItsDestinationUntouched) {
  ACLGRAFT_NEEDS_ROOT("run the program as nobody");
  // A directory that may be listed but not searched: its entries' lists
  // cannot be read.
  Sh("cd " + root + " && chmod 444 src/d && mkdir -p dst/d && touch dst/d/f");
  // The destination file exists here, so reading the source is the step that fails.
  const std::string before = Acl(Path("dst/d/f"));
  const posix_test::ProcessResult result = Aclgraft({"-q", "src/d/*", "dst/d/*"}, true);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Error reading descriptor for src/d/f: Permission denied\n");
  EXPECT_EQ(Acl(Path("dst/d/f")), before);
}

TEST_F(ProgramFailure, RefusedWriteNamesTheDestination) {
  ACLGRAFT_NEEDS_ROOT("run the program as nobody");
  // nobody can read src/a's list, but changing a list takes the file's owner or a privileged
  // process, and dst/a belongs to root.
  const posix_test::ProcessResult result = Aclgraft({"src/a", "dst/a"}, true);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Error writing descriptor to dst/a: Operation not permitted\n");
}

TEST_F(ProgramFailure, DirectoryThatRefusesItsListingIsAFailure) {
  ACLGRAFT_NEEDS_ROOT("give the destination to nobody and run the program as nobody");
  // On a file with an extended ACL, chmod's group bits set the mask. Mode 000 makes it empty, so
  // the entry that gives nobody r no longer grants anything and the listing is refused.
  Sh("cd " + root + " && chmod 000 src/d && chown -R nobody dst");
  const posix_test::ProcessResult result = Aclgraft({"-d", "-e", "-q", "src/*", "dst/*"}, true);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Error reading descriptor for src/d/*: Permission denied\n");
  EXPECT_EQ(Acl(Path("dst/z")), Acl(Path("src/z")));  // -e went on
}

// A directory that nobody may search but not list: a literal name in it is
// still found, a pattern is not.
TEST_F(ProgramFailure, LiteralNameAnswersInADirectoryThatCannotBeListed) {
  ACLGRAFT_NEEDS_ROOT("give the destination to nobody and run the program as nobody");
  // The list has to go before the chmod. With it in place, 111 would set the mask to x, and
  // nobody's own entry, r, would then grant nothing, not even the search. Without it nobody falls
  // under the "other" bits and gets x.
  Sh("cd " + root + " && setfacl -b src/d && chmod 111 src/d && chown nobody dst/a");
  const posix_test::ProcessResult literal = Aclgraft({"src/d/f", "dst/a"}, true);
  EXPECT_EQ(literal.status, 0) << literal.out;
  EXPECT_EQ(literal.out, "src/d/f - dst/a\n");
  EXPECT_EQ(Acl(Path("dst/a")), Acl(Path("src/d/f")));
  const posix_test::ProcessResult pattern = Aclgraft({"src/d/*", "dst/*"}, true);
  EXPECT_EQ(pattern.status, 1);
  EXPECT_EQ(pattern.out, "Error reading descriptor for src/d/*: Permission denied\n");
}

TEST_F(ProgramFailure, EmptyDirectoryIsSilent) {
  // Nothing is left inside src/d, yet that is no "Cannot find file" failure: the directory is a
  // pair itself, and its new list still has to arrive.
  Sh("cd " + root + " && rm src/d/f && setfacl -m u:nobody:rwx src/d");
  const posix_test::ProcessResult result = Aclgraft({"-d", "-q", "src/d", "dst/d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Acl(Path("dst/d")), Acl(Path("src/d")));
}

// procfs keeps no ACLs: a real file system that refuses the write.
TEST_F(ProgramFailure, FileSystemWithoutAclsRefusesTheWrite) {
  // The test's own process id names an entry that exists for as long as the test runs.
  const std::string proc = "/proc/" + std::to_string(getpid()) + "/comm";
  const posix_test::ProcessResult result = Aclgraft({"src/a", proc});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Error writing descriptor to " + proc + ": Operation not supported\n");
}

// A full name of 261 characters, past the old limit of 260: nothing of it
// is given whole to a call, so it is one more pair.
TEST_F(ProgramFailure, NameOnceTooLongIsOneMorePair) {
  // "src/" is 4 characters, the p's 150, the slash 1 and the q's 106, which makes 261. Both
  // components stay below the usual limit of 255 for a single name.
  const std::string deep = std::string(150, 'p') + "/" + std::string(106, 'q');
  const std::string dir = "src/" + std::string(150, 'p');
  Sh("cd " + root + " && mkdir -p " + dir + " && touch src/" + deep + " " + dir + "/k dst/d/k" +
     " dst/d/" + std::string(106, 'q') + " && setfacl -m u:nobody:rw src/" + deep + " " + dir +
     "/k " + dir);
  const posix_test::ProcessResult result = Aclgraft({"-d", "-e", "-q", dir, "dst/d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Acl(Path("dst/d/" + std::string(106, 'q'))), Acl(Path("src/" + deep)));
  EXPECT_EQ(Acl(Path("dst/d/k")), Acl(Path(dir + "/k")));
  EXPECT_EQ(Acl(Path("dst/d")), Acl(Path(dir)));
}

}  // namespace
