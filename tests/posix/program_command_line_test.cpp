/*
 * Runs the program on rows loaded from a table of command lines, in a tree holding the files a and
 * b, and compares status and output exactly.
 */
#include <string>
#include <vector>

#include "tests/command_line_cases.h"
#include "tests/posix/posix_support.h"

namespace {

class ProgramCommandLine : public posix_test::TempTree,
                           public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(ProgramCommandLine, PrintsAndEndsAsTheRowSays) {
  // A row with status -1 fails here, before the program runs, with its first argument as the
  // message.
  ASSERT_NE(GetParam().status, -1) << GetParam().args[0];
  posix_test::Sh("cd " + root + " && touch a b");
  const posix_test::ProcessResult result = Aclgraft(GetParam().args);
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_EQ(result.out, GetParam().output);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramCommandLine,
                         ::testing::ValuesIn(LoadCommandLineCases(ACLGRAFT_COMMAND_LINE_CASES,
                                                                  false)));

}  // namespace
