/*
 * Checks the copying of one pair's descriptor by CopyOne: what it prints, what it returns to the
 * walk and what is left on the destination. The fixture starts each test with "new" on s and "old"
 * on t, so t's descriptor tells whether a write took place. Failures are scripted through missing
 * entries or writeError, and their wording comes from the platform's table of error texts.
 */
#include <string>

#include "driver/copy_one.h"
#include "tests/unit/fake_test.h"

namespace {

class CopyTest : public FakeTest {
 protected:
  WalkState walk;
  void SetUp() override {
    // The base goes first: it resets the platform, which would drop files added before it.
    FakeTest::SetUp();
    fs().AddFile("s", "new");
    fs().AddFile("t", "old");
  }
};

TEST_F(CopyTest, CopiedPairPrintsTheProgressLineUnlessQuiet) {
  EXPECT_EQ(CopyOne(walk, "s", FILE_ATTRIBUTE_NORMAL, "t"), 1);
  RunOptions.quiet = 1;
  EXPECT_EQ(CopyOne(walk, "s", FILE_ATTRIBUTE_NORMAL, "t"), 1);
  // Two copies but one line: only the first ran with quiet at 0.
  EXPECT_EQ(Output(), "s - t\n");
  EXPECT_EQ(fs().Dacl("t"), "new");
}

struct FailureCase {
  const char* src;
  const char* dst;
  int continueOnError;
  const char* line;
};

class CopyFailure : public CopyTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CopyFailure, PrintsOneLineAndTellsTheWalk) {
  const FailureCase& row = GetParam();
  RunOptions.continueOnError = row.continueOnError;
  RunOptions.quiet = 1;  // failure lines are printed even so
  // The return value tells the walk whether to go on, so after a failure it equals
  // continueOnError: 0 stops, 1 continues.
  EXPECT_EQ(CopyOne(walk, row.src, FILE_ATTRIBUTE_NORMAL, row.dst), row.continueOnError);
  EXPECT_EQ(Output(), row.line);
  EXPECT_EQ(fs().Dacl("t"), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CopyFailure,
    ::testing::Values(
        FailureCase{"missing", "t", 0, "Error reading descriptor for missing: File not found.\n"},
        FailureCase{"missing", "t", 1, "Error reading descriptor for missing: File not found.\n"},
        FailureCase{"s", "gone", 0, "Error writing descriptor to gone: File not found.\n"},
        FailureCase{"s", "gone", 1, "Error writing descriptor to gone: File not found.\n"}));

TEST_F(CopyTest, FailedReadNeverTriesTheWrite) {
  CopyOne(walk, "missing", FILE_ATTRIBUTE_NORMAL, "t");
  EXPECT_EQ(fs().CallCount("SetEntrySecurityA"), 0);
  EXPECT_EQ(walk.failed, 1);
}

TEST_F(CopyTest, CodeWithoutTextGivesUnknownError) {
  // No text is registered for this code, so the lookup fails and the placeholder is printed.
  fs().writeError["t"] = 0x2000ABCD;
  EXPECT_EQ(CopyOne(walk, "s", FILE_ATTRIBUTE_NORMAL, "t"), 0);
  EXPECT_EQ(Output(), "Error writing descriptor to t: <unknown error>\n");
}

// The system's text is used as it is, line break included; names are data.
TEST_F(CopyTest, TextAndNamesArePrintedAsGiven) {
  fs().texts[ERROR_ACCESS_DENIED] = "Access denied.\r\n";
  fs().AddFile("100%s%n", "x");
  fs().writeError["100%s%n"] = ERROR_ACCESS_DENIED;
  EXPECT_EQ(CopyOne(walk, "s", FILE_ATTRIBUTE_NORMAL, "100%s%n"), 0);
  EXPECT_EQ(Output(), "Error writing descriptor to 100%s%n: Access denied.\r\n\n");
}

TEST_F(CopyTest, LastErrorTextIsCutAt1023Characters) {
  fs().texts[ERROR_ACCESS_DENIED] = std::string(2000, 'x');
  // LastErrorText takes no argument and reads the thread's last error, so the code is set directly
  // before it.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(std::string(LastErrorText().text).size(), 1022u);
}

}  // namespace
