#include <string>
#include <vector>

#include "driver/command_line.h"
#include "tests/command_line_cases.h"
#include "tests/unit/fake_test.h"

namespace {

class CommandLineTable : public FakeTest,
                         public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTable, SetsFlagsAndEndsAsTheRowSays) {
  const CommandLineCase& row = GetParam();
  ASSERT_NE(row.status, -1) << row.args[0];
  // As on real files made alike: a dry run finds nothing to change.
  fs().AddFile("a", "same");
  fs().AddFile("b", "same");
  std::vector<const char*> argv = {"aclgraft"};
  for (const std::string& arg : row.args) argv.push_back(arg.c_str());
  RunOptions = {1, 1, 1, 1, 9, {"*"}};  // the command line clears them first
  EXPECT_EQ(RunAclgraft(static_cast<int>(argv.size()), argv.data()), row.status);
  EXPECT_EQ(Output(), row.output);
  const bool walked = row.status != kExitUsage && row.output.rfind("Syntax:", 0) != 0;
  if (walked) {
    EXPECT_EQ(RunOptions.recurse, row.flags.find('d') != std::string::npos ? 1 : 0);
    EXPECT_EQ(RunOptions.quiet, row.flags.find('q') != std::string::npos ? 1 : 0);
    EXPECT_EQ(RunOptions.continueOnError, row.flags.find('e') != std::string::npos ? 1 : 0);
    EXPECT_EQ(RunOptions.dryRun, row.flags.find('n') != std::string::npos ? 1 : 0);
  } else {
    EXPECT_TRUE(fs().calls.empty()) << "a refused command line touches no file";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLineTable,
                         ::testing::ValuesIn(LoadCommandLineCases(ACLGRAFT_COMMAND_LINE_CASES,
                                                                  ACLGRAFT_SLASH_FLAGS != 0)));

TEST_F(FakeTest, OperandsAreHandedOnAsTyped) {
  const char* argv[] = {"aclgraft", "-q", "in/a", "out/b"};
  PathBuffer src;
  PathBuffer dst;
  EXPECT_EQ(ParseCommandLine(4, argv, src, dst), kRunWalk);
  EXPECT_STREQ(src, "in/a");
  EXPECT_STREQ(dst, "out/b");
}

TEST_F(FakeTest, OperandOfMaxPathIsTakenLongerIsRefusedByName) {
  const std::string fits(MAX_PATH, 'a');
  const std::string tooLong(MAX_PATH + 1, 'b');
  PathBuffer src;
  PathBuffer dst;
  const char* ok[] = {"aclgraft", fits.c_str(), fits.c_str()};
  EXPECT_EQ(ParseCommandLine(3, ok, src, dst), kRunWalk);
  const char* bad[] = {"aclgraft", "a", tooLong.c_str()};
  EXPECT_EQ(ParseCommandLine(3, bad, src, dst), kExitUsage);
  EXPECT_EQ(Output(), "The name \"" + tooLong + "\" is longer than 260 characters\n");
}

}  // namespace
