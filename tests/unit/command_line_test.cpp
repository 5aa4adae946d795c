/*
 * Runs the command line parser, and the program behind it, over the scripted platform. The table
 * feeds each row's arguments to RunAclgraft and compares exit status, printed output and the
 * resulting RunOptions; a row that is refused or only prints the syntax must leave the platform's
 * call log empty. Two further tests call ParseCommandLine directly, to see what it hands back as
 * operands and where their length limit lies.
 */
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "platform/path_parts.h"
#include "tests/command_line_cases.h"
#include "tests/unit/fake_test.h"

namespace {

class CommandLineTable : public FakeTest,
                         public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTable, SetsFlagsAndEndsAsTheRowSays) {
  const CommandLineCase& row = GetParam();
  // A row with status -1 ends here and shows its first argument, so the program is not run for it.
  ASSERT_NE(row.status, -1) << row.args[0];
  // As on real files made alike: a dry run finds nothing to change.
  fs().AddFile("a", "same");
  fs().AddFile("b", "same");
  std::vector<const char*> argv = {"aclgraft"};
  // The pointers borrow from row.args, which outlives the call; argv[0] holds the program name, so
  // the count is one more than the row's arguments.
  for (const std::string& arg : row.args) argv.push_back(arg.c_str());
  RunOptions = {1, 1, 1, 1, 9, 1, {"*"}};  // the command line clears them first
  EXPECT_EQ(RunAclgraft(static_cast<int>(argv.size()), argv.data()), row.status);
  EXPECT_EQ(Output(), row.output);
  // rfind from position 0 matches only at the very start, so "Syntax:" further inside the output
  // still counts as a walk.
  const bool walked = row.status != kExitUsage && row.output.rfind("Syntax:", 0) != 0;
  if (walked) {
    EXPECT_EQ(RunOptions.recurse, row.flags.find('d') != std::string::npos ? 1 : 0);
    EXPECT_EQ(RunOptions.quiet, row.flags.find('q') != std::string::npos ? 1 : 0);
    EXPECT_EQ(RunOptions.continueOnError, row.flags.find('e') != std::string::npos ? 1 : 0);
    EXPECT_EQ(RunOptions.dryRun, row.flags.find('n') != std::string::npos ? 1 : 0);
    EXPECT_EQ(RunOptions.backup, row.flags.find('b') != std::string::npos ? 1 : 0);
  } else {
    EXPECT_TRUE(fs().calls.empty()) << "a refused command line touches no file";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLineTable,
                         ::testing::ValuesIn(LoadCommandLineCases(ACLGRAFT_COMMAND_LINE_CASES,
                                                                  ACLGRAFT_SLASH_FLAGS != 0)));

TEST_F(FakeTest, OperandsAreHandedOnAsTyped) {
  const char* argv[] = {"aclgraft", "-q", "in/a", "out/b"};
  const char* src = nullptr;
  const char* dst = nullptr;
  EXPECT_EQ(ParseCommandLine(4, argv, &src, &dst), kRunWalk);
  EXPECT_STREQ(src, "in/a");
  EXPECT_STREQ(dst, "out/b");
}

// The longest operand is the platform's: 4,095 bytes for one call on Linux,
// 32,767 UTF-16 units on Windows, where a character of two bytes in UTF-8
// is still one.
TEST_F(FakeTest, OperandOfThePlatformsLimitIsTakenLongerIsRefusedByName) {
  const std::string fits(kLongestOperand, 'a');
  const std::string tooLong(kLongestOperand + 1, 'b');
  const char* src = nullptr;
  const char* dst = nullptr;
  const char* ok[] = {"aclgraft", fits.c_str(), fits.c_str()};
  EXPECT_EQ(ParseCommandLine(3, ok, &src, &dst), kRunWalk);
  const char* bad[] = {"aclgraft", "a", tooLong.c_str()};
  EXPECT_EQ(ParseCommandLine(3, bad, &src, &dst), kExitUsage);
#if defined(_WIN32)
  EXPECT_EQ(Output(), "The name \"" + tooLong + "\" is longer than 32767 characters\n");
  std::string wide;
  // Twice as many bytes as the limit has units, 65,534 against 32,767, so a check that counted
  // bytes would refuse this name.
  for (size_t i = 0; i < kLongestOperand; ++i) wide += "\xc3\xa9";  // U+00E9, one unit
  const char* accented[] = {"aclgraft", "a", wide.c_str()};
  EXPECT_EQ(ParseCommandLine(3, accented, &src, &dst), kRunWalk);
  std::string pairs;
  // 32,767 / 2 + 1 is 16,384 characters, or 32,768 units: one past the limit, though only half as
  // many characters.
  for (size_t i = 0; i < kLongestOperand / 2 + 1; ++i) pairs += "\xf0\x9f\x98\x80";  // two units
  const char* surrogates[] = {"aclgraft", "a", pairs.c_str()};
  EXPECT_EQ(ParseCommandLine(3, surrogates, &src, &dst), kExitUsage);
#else
  EXPECT_EQ(Output(), "The name \"" + tooLong + "\" is longer than 4095 bytes\n");
#endif
}

}  // namespace
