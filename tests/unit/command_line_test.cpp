#include <string>
#include <vector>

#include "driver/command_line.h"
#include "tests/unit/fake_test.h"

namespace {

struct ParseCase {
  std::vector<const char*> args;  // after the program name
  int status;
  RunOptionFlags flags;  // checked when the walk is to run
  const char* output;
};

const char kUsage[] = "Syntax: Aclgraft [-d -q -e] <from> <to>\n";

const ParseCase kCases[] = {
    {{}, kExitUsage, {}, kUsage},
    {{"-?"}, kExitCopied, {}, kUsage},
    {{"-d", "-?", "a"}, kExitCopied, {}, kUsage},
    {{"-x", "-?"}, kExitUsage, {}, "Unknown flag \"-x\"\n"},
    {{"-"}, kExitUsage, {}, "Unknown flag \"-\"\n"},
    {{"a", "b", "-d"}, kExitUsage, {}, kUsage},
    {{"a", "-d", "b"}, kExitUsage, {}, kUsage},
    {{"a"}, kExitUsage, {}, kUsage},
    {{"a", "b"}, kRunWalk, {0, 0, 0}, ""},
    {{"-Q", "a", "b"}, kRunWalk, {0, 1, 0}, ""},
    {{"-dq", "a", "b"}, kRunWalk, {1, 0, 0}, ""},
    {{"-debug", "a", "b"}, kRunWalk, {1, 0, 0}, ""},
    {{"-D", "-e", "-E", "a", "b"}, kRunWalk, {1, 0, 1}, ""},
    {{"-d", "-q", "-e", "a", "b"}, kRunWalk, {1, 1, 1}, ""},
    {{"", "b"}, kRunWalk, {0, 0, 0}, ""},
};

class ParseTable : public FakeTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseTable, SetsFlagsAndEndsAsTheRowSays) {
  const ParseCase& row = GetParam();
  std::vector<const char*> argv = {"aclgraft"};
  argv.insert(argv.end(), row.args.begin(), row.args.end());
  PathBuffer src;
  PathBuffer dst;
  RunOptions = {1, 1, 1};  // parsing clears them first
  const int status = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), src, dst);
  EXPECT_EQ(status, row.status);
  EXPECT_EQ(Output(), row.output);
  if (status == kRunWalk) {
    EXPECT_EQ(RunOptions.recurse, row.flags.recurse);
    EXPECT_EQ(RunOptions.quiet, row.flags.quiet);
    EXPECT_EQ(RunOptions.continueOnError, row.flags.continueOnError);
    EXPECT_STREQ(src, row.args[row.args.size() - 2]);
    EXPECT_STREQ(dst, row.args[row.args.size() - 1]);
  }
  EXPECT_TRUE(fs().calls.empty()) << "the command line alone touches no file";
}

INSTANTIATE_TEST_SUITE_P(Rows, ParseTable, ::testing::ValuesIn(kCases));

// Where '/' is the directory separator it begins an absolute path, not a flag.
#if ACLGRAFT_SLASH_FLAGS
const ParseCase kSlashCases[] = {
    {{"/"}, kExitUsage, {}, "Unknown flag \"/\"\n"},
    {{"/q", "a", "b"}, kRunWalk, {0, 1, 0}, ""},
    {{"/D", "-e", "/E", "a", "b"}, kRunWalk, {1, 0, 1}, ""},
};
#else
const ParseCase kSlashCases[] = {
    {{"/"}, kExitUsage, {}, kUsage},
    {{"/q", "a", "b"}, kExitUsage, {}, kUsage},
    {{"-q", "/abs/a", "/abs/b"}, kRunWalk, {0, 1, 0}, ""},
};
#endif

INSTANTIATE_TEST_SUITE_P(Slash, ParseTable, ::testing::ValuesIn(kSlashCases));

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
