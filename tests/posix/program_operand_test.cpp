/*
 * Runs the program on operands that hold wildcard bytes, trailing slashes or dots, and checks exit
 * status, progress lines and the lists left on disk. Each row of the table is one run over a
 * freshly built tree. The source side grants nobody rwx and the destination side bin r, so a pair
 * that compares equal afterwards was really copied.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Acl;
using posix_test::Sh;

struct OperandCase {
  const char* name;
  // The operands in args are resolved from here, while copied and kept are always named from the
  // root.
  const char* cwd;  // below the tree's root
  std::vector<std::string> args;
  // Empty for the -q rows, which must print nothing.
  std::vector<std::string> lines;    // the progress lines, in any order
  std::vector<std::string> copied;   // "src dst" pairs, below the root, now equal
  std::vector<std::string> kept;     // entries whose lists stay as they were
};

// Operands as users type them: wildcard bytes in directory parts (ordinary
// bytes in POSIX names), trailing slashes, and the dot operands.
class ProgramOperands : public posix_test::TempTree,
                        public ::testing::WithParamInterface<OperandCase> {
 protected:
  // Must not call GetParam: the TEST_F at the end shares this fixture and has no parameter.
  void SetUp() override {
    TempTree::SetUp();
    // The quotes make 'a*', 'we*rd', 'q?' and 'd2/g?' literal names. wef and 'd2/g?' are decoys
    // whose lists must survive.
    Sh("cd " + root +
       " && mkdir -p src/sub dst/sub 'a*/src' dst2 src2 'we*rd' 'q?' d2"
       " && touch src/a src/sub/x dst/a dst/sub/x 'a*/src/f' dst2/f src2/f 'we*rd/f' wef"
       " 'q?/f1' d2/g1 'd2/g?'"
       " && setfacl -R -m u:nobody:rwx src 'a*' src2 'q?' && setfacl -R -m u:bin:r dst dst2"
       " 'we*rd' wef d2");
  }
};

TEST_P(ProgramOperands, CopyExactlyWhatTheOperandsName) {
  const OperandCase& c = GetParam();
  std::vector<std::string> before;
  // Read before the run; the last loop compares by the same index.
  for (const std::string& kept : c.kept) before.push_back(Acl(Path(kept)));
  std::vector<std::string> args = {ACLGRAFT_EXE};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const posix_test::ProcessResult result = posix_test::RunProcess(args, Path(c.cwd));
  EXPECT_EQ(result.status, 0) << result.out;
  std::vector<std::string> lines = posix_test::SplitLines(result.out);
  std::vector<std::string> want = c.lines;
  // Sorting drops the order only; a missing or doubled line still fails.
  std::sort(lines.begin(), lines.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want);
  for (const std::string& pair : c.copied) {
    // Split at the first space, so a source path in a row cannot contain one.
    const size_t space = pair.find(' ');
    EXPECT_EQ(Acl(Path(pair.substr(space + 1))), Acl(Path(pair.substr(0, space)))) << pair;
  }
  for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(Acl(Path(c.kept[i])), before[i]) << c.kept[i];
}

// For q?/f? onto d2/g?, the last ? matches the 1 of f1 and yields d2/g1, not the existing file
// 'd2/g?'. Rows without -d copy just the named directory's list, hence dst/a is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramOperands,
    ::testing::Values(
        OperandCase{"WildcardBytesInTheSourceDirectory", ".", {"-d", "a*/src", "dst2"},
                    {"a*/src/f - dst2/f", "a*/src - dst2"}, {"a*/src/f dst2/f"}, {}},
        OperandCase{"WildcardBytesInTheDestinationDirectory", ".", {"src2/*", "we*rd/*"},
                    {"src2/f - we*rd/f"}, {"src2/f we*rd/f"}, {"wef"}},
        OperandCase{"QuestionMarksInBothDirectories", ".", {"q?/f?", "d2/g?"},
                    {"q?/f1 - d2/g1"}, {"q?/f1 d2/g1"}, {"d2/g?"}},
        OperandCase{"TrailingSlashesNameTheDirectories", ".", {"-d", "src/", "dst/"},
                    {"src/a - dst/a", "src/sub/x - dst/sub/x", "src/sub - dst/sub", "src/ - dst/"},
                    {"src/a dst/a", "src/sub/x dst/sub/x", "src/sub dst/sub", "src dst"}, {}},
        OperandCase{"DotIsTheCurrentDirectory", "src", {"-d", "-q", ".", "../dst"}, {},
                    {"src/a dst/a", "src/sub/x dst/sub/x", "src dst"}, {}},
        OperandCase{"DotDotIsTheParent", "src/sub", {"-q", "..", "../../dst"}, {}, {"src dst"},
                    {"dst/a"}},
        OperandCase{"DirectoryDotIsTheDirectory", ".", {"src/.", "dst/."}, {"src/. - dst/."},
                    {"src dst"}, {"dst/a"}}),
    [](const ::testing::TestParamInfo<OperandCase>& row) { return std::string(row.param.name); });

// Without -d nothing below / is walked.
TEST_F(ProgramOperands, RootsListIsCopiedFromTheRoot) {
  ASSERT_EQ(posix_test::RunProcess({ACLGRAFT_EXE, "-q", "/", "dst"}, root).status, 0);
  EXPECT_EQ(Acl(Path("dst")), Acl("/"));
}

}  // namespace
