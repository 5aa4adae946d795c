#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/walk_test.h"

namespace {

class TreeTest : public WalkTest {
 protected:
  void SetUp() override {
    WalkTest::SetUp();
    for (const char* root : {"s", "t"}) {
      const std::string r = root;
      fs().AddDir(r, r);
      fs().AddFile(r + "/a", r + "a");
      fs().AddDir(r + "/sub", r + "sub");
      fs().AddFile(r + "/sub/x", r + "x");
      fs().AddDir(r + "/e", r + "e");
      fs().AddFile(r + "/b", r + "b");
    }
  }
};

TEST_F(TreeTest, DescendsInPostOrderAndCopiesEveryPair) {
  EXPECT_EQ(Run({"-d", "s/*", "t/*"}), kExitCopied);
  EXPECT_EQ(Output(), Lines("s/a - t/a\n"
                            "s/sub/x - t/sub/x\n"
                            "s/sub - t/sub\n"
                            "s/e - t/e\n"
                            "s/b - t/b\n"));
  const char* const copied[][2] = {{"t/a", "sa"}, {"t/sub", "ssub"}, {"t/sub/x", "sx"},
                                    {"t/e", "se"}, {"t/b", "sb"}};
  for (const auto& pair : copied) EXPECT_EQ(fs().Dacl(pair[0]), pair[1]) << pair[0];
  EXPECT_EQ(fs().Dacl("t"), "t");  // the directory above the pattern is left alone
}

// Each pair opens its source once and its destination once; only a
// directory's destination is looked at before (the walk refuses to descend
// through a link); a second run finds every list equal and writes nothing;
// a dry run only compares.
TEST_F(TreeTest, EachPairOpensEachSideOnce) {
  EXPECT_EQ(Run({"-d", "-q", "s", "t"}), kExitCopied);
  const auto calls = [this](const std::string& call, const char* name) {
    return std::count(fs().calls.begin(), fs().calls.end(), call + " " + P(name));
  };
  for (const char* name : {"s", "s/a", "s/sub", "s/sub/x", "s/e", "s/b"}) {
    EXPECT_EQ(calls("GetEntrySecurityA", name), 1) << name;
  }
  for (const char* name : {"t/a", "t/sub/x", "t/b"}) {
    EXPECT_EQ(calls("SetEntrySecurityA", name), 1) << name;
    EXPECT_EQ(calls("GetEntryAttributesA", name), 0) << name;
  }
  for (const char* name : {"t", "t/sub", "t/e"}) {
    EXPECT_EQ(calls("GetEntryAttributesA", name), 1) << name;
  }
  EXPECT_EQ(fs().CallCount("DACL replaced"), 6);
  fs().calls.clear();
  EXPECT_EQ(Run({"-d", "-q", "s", "t"}), kExitCopied);
  EXPECT_EQ(fs().CallCount("DACL replaced"), 0);
}

TEST_F(TreeTest, DryRunOnlyCompares) {
  EXPECT_EQ(Run({"-n", "-d", "s", "t"}), kExitDiffers);
  EXPECT_EQ(fs().CallCount("DACL replaced"), 0);
  EXPECT_EQ(fs().CallCount("SetEntrySecurityA"), 6);
  for (const std::string& call : fs().calls) {
    if (call.rfind("SetEntrySecurityA ", 0) == 0) {
      EXPECT_NE(call.find(" (compare only)"), std::string::npos) << call;
    }
  }
  EXPECT_EQ(fs().Dacl("t/sub/x"), "tx");
  fs().Find(P("t/a"))->dacl = "sa";  // one already equal: not listed
  EXPECT_EQ(Run({"-n", "-d", "s/a", "t/a"}), kExitCopied);
  EXPECT_EQ(Output(), Lines("s/a - t/a\n"
                            "s/sub/x - t/sub/x\n"
                            "s/sub - t/sub\n"
                            "s/e - t/e\n"
                            "s/b - t/b\n"
                            "s - t\n"));
}

// Ctrl-C (SIGINT) and Ctrl-Break (SIGBREAK) while a pair is being written,
// even under -e, at the top level and below it.
TEST_F(TreeTest, InterruptEndsTheWalkAfterThePairBeingWritten) {
  const struct {
    int atWrite;
    int signal;
    const char* lines;
  } cases[] = {{1, 2, "s/a - t/a\n"}, {2, 21, "s/a - t/a\ns/sub/x - t/sub/x\n"}};
  bool first = true;
  for (const auto& c : cases) {
    if (!first) SetUp();  // a fresh tree, output captured anew
    first = false;
    fs().interruptAtWrite = c.atWrite;
    fs().interruptSignal = c.signal;
    EXPECT_EQ(Run({"-d", "-e", "s/*", "t/*"}), kExitInterrupted + c.signal);
    EXPECT_EQ(Output(), Lines(c.lines));
    EXPECT_EQ(fs().CallCount("SetEntrySecurityA"), c.atWrite);
    EXPECT_EQ(fs().openSearches, 0);  // every level closed its search
  }
}

// Windows also matches a pattern against 8.3 names; the mapping works on the
// entry's own name, so a match through the short name alone would pair two
// unrelated entries.
TEST_F(TreeTest, EntryMatchedOnlyThroughItsShortNameIsPassedOver) {
  for (const char* r : {"s", "t"}) {
    const std::string d = r;
    fs().AddFile(d + "/averylongname.txt", d + "long", "AVERYL~1.TXT");
    fs().AddFile(d + "/abcdefgh.txt", d + "83");
    fs().AddFile(d + "/Elevenchars.txt", d + "eleven", "ELEVEN~1.TXT");
  }
  EXPECT_EQ(Run({"s/????????.???", "t/????????.???"}), kExitCopied);
  EXPECT_EQ(Output(), Lines("s/abcdefgh.txt - t/abcdefgh.txt\n"));
  EXPECT_EQ(fs().Dacl("t/averylongname.txt"), "tlong");
  EXPECT_EQ(fs().Dacl("t/Elevenchars.txt"), "televen");
  // The long name is compared as Windows compares names, case aside.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"-q", "s/eleven*", "t/Eleven*"}), kExitCopied);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(fs().Dacl("t/Elevenchars.txt"), "seleven");
}

TEST_F(TreeTest, WithoutDescentDirectoriesGetOnlyTheirOwnDacl) {
  EXPECT_EQ(Run({"-q", "s/*", "t/*"}), kExitCopied);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(fs().Dacl("t/sub"), "ssub");
  EXPECT_EQ(fs().Dacl("t/sub/x"), "tx");
}

TEST_F(TreeTest, NamedDirectoryIsWalkedThenCopiedLast) {
  EXPECT_EQ(Run({"-d", "-q", "s", "t"}), kExitCopied);
  EXPECT_EQ(fs().Dacl("t"), "s");
  EXPECT_EQ(fs().Dacl("t/sub/x"), "sx");
  std::string lastWrite;
  for (const std::string& call : fs().calls) {
    if (call.rfind("SetEntrySecurityA ", 0) == 0) lastWrite = call;
  }
  EXPECT_EQ(lastWrite, "SetEntrySecurityA " + fake::P("t"));
}

TEST_F(TreeTest, WalkNamesItsOperandsBeforeTheFirstCallAndEndsThemAfterTheLast) {
  EXPECT_EQ(Run({"-d", "-q", "s/*", "t/*"}), kExitCopied);
  const std::vector<std::string>& calls = fs().calls;
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "HoldInterrupts");
  EXPECT_EQ(calls[1], "SetWalkOperandsA " + fake::P("s/* t/*"));
  EXPECT_EQ(calls.back(), "SetWalkOperandsA - -");
  EXPECT_EQ(fs().CallCount("SetWalkOperandsA"), 2);
}

TEST_F(TreeTest, PatternMatchingNothingIsAFailure) {
  EXPECT_EQ(Run({"s/*.none", "t/*"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("Cannot find file \"s/*.none\"\n"));
}

TEST_F(TreeTest, WildcardMismatchIsPrintedOnceAndNothingCopied) {
  EXPECT_EQ(Run({"-e", "s/*", "t/?"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("The two sets of wildcards \"s/*\" and \"t/?\" do not match\n"));
  EXPECT_EQ(fs().CallCount("SetEntrySecurityA"), 0);
}

TEST_F(TreeTest, MissingDestinationStopsEveryLevelUnlessContinuing) {
  fs().Remove("t/sub/x");
  EXPECT_EQ(Run({"-d", "s/*", "t/*"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("s/a - t/a\n"
                            "Error writing descriptor to t/sub/x: File not found.\n"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"-d", "-e", "s/*", "t/*"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("s/a - t/a\n"
                            "Error writing descriptor to t/sub/x: File not found.\n"
                            "s/sub - t/sub\n"
                            "s/e - t/e\n"
                            "s/b - t/b\n"));
}

TEST_F(TreeTest, DirectoryRefusingItsListingIsAFailureNotSilence) {
  fs().findError[P("s/sub/*")] = ERROR_ACCESS_DENIED;
  EXPECT_EQ(Run({"-d", "s/*", "t/*"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("s/a - t/a\n"
                            "Error reading descriptor for s/sub/*: Access denied.\n"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"-d", "-e", "-q", "s/*", "t/*"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("Error reading descriptor for s/sub/*: Access denied.\n"));
  EXPECT_EQ(fs().Dacl("t/sub"), "ssub");  // its own DACL is still copied under -e
  EXPECT_EQ(fs().Dacl("t/b"), "sb");
}

TEST_F(TreeTest, ListingBreakingOffIsAFailure) {
  fs().listingFailure[P("s/*")] = {4, ERROR_ACCESS_DENIED};  // ".", "..", a, sub; then fails
  EXPECT_EQ(Run({"-q", "s/*", "t/*"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("Error reading descriptor for s/*: Access denied.\n"));
  EXPECT_EQ(fs().Dacl("t/sub"), "ssub");
  EXPECT_EQ(fs().Dacl("t/b"), "tb");
}

// The platform's own code for a long name is a broken listing, not an entry
// to report: the walk neither loops nor names an entry it does not have.
TEST_F(TreeTest, PlatformsNameTooLongCodeIsABrokenListing) {
  fs().listingFailure[P("s/*")] = {3, ERROR_FILENAME_EXCED_RANGE};
  EXPECT_EQ(Run({"-q", "-e", "s/*", "t/*"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("Error reading descriptor for s/*: File name is too long.\n"));
}

// Names around the path limit. "s/" and "t/" are two characters each.
class LongNameTest : public WalkTest {
 protected:
  const std::string exact = std::string(MAX_PATH - 2, 'x');  // a full name of MAX_PATH
  const std::string over = std::string(MAX_PATH - 1, 'y');   // one more
  void SetUp() override {
    WalkTest::SetUp();
    for (const std::string r : {"s", "t"}) {
      fs().AddDir(r);
      fs().AddFile(r + "/a", r + "a");
      fs().AddFile(r + "/" + exact, r + "exact");
      fs().AddFile(r + "/" + over, r + "over");
      fs().AddFile(r + "/z", r + "z");
    }
  }
};

TEST_F(LongNameTest, NameTooLongIsOneFailedPairAndTheRestIsVisited) {
  EXPECT_EQ(Run({"-e", "-q", "s/*", "t/*"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("Error reading descriptor for s/" + over + ": File name is too long.\n"));
  EXPECT_EQ(fs().Dacl("t/" + exact), "sexact");
  EXPECT_EQ(fs().Dacl("t/" + over), "tover");
  EXPECT_EQ(fs().Dacl("t/z"), "sz");
}

TEST_F(LongNameTest, NameTooLongStopsTheWalkWithoutContinue) {
  EXPECT_EQ(Run({"-q", "s/*", "t/*"}), kExitFailed);
  EXPECT_EQ(fs().Dacl("t/" + exact), "sexact");
  EXPECT_EQ(fs().Dacl("t/z"), "tz");
}

TEST_F(LongNameTest, DirectoryWhoseFirstEntryIsTooLongIsStillEntered) {
  fs().AddDir("s/d");
  fs().AddFile("s/d/" + std::string(MAX_PATH - 3, 'q'));
  fs().AddFile("s/d/k", "sk");
  fs().AddDir("t/d");
  fs().AddFile("t/d/k", "tk");
  EXPECT_EQ(Run({"-d", "-e", "-q", "s/d", "t/d"}), kExitFailed);
  EXPECT_EQ(fs().Dacl("t/d/k"), "sk");
  EXPECT_NE(Output().find("File name is too long."), std::string::npos);
}

TEST_F(LongNameTest, DestinationNameTooLongIsAFailedPairNotAMismatch) {
  const std::string deep = "t/" + std::string(40, 'd');
  fs().AddDir(deep);
  fs().AddFile(deep + "/a", "old");
  fs().AddFile(deep + "/z", "old");
  EXPECT_EQ(Run({"-e", "-q", "s/*", deep + "/*"}), kExitFailed);
  // The source is fine: the line names the destination it maps to, whole.
  EXPECT_EQ(Output(), Lines("Error writing descriptor to " + deep + "/" + exact +
                            ": File name is too long.\n"
                            "Error reading descriptor for s/" + over + ": File name is too long.\n"));
  EXPECT_EQ(fs().Dacl(deep + "/a"), "sa");
  EXPECT_EQ(fs().Dacl(deep + "/z"), "sz");
}

}  // namespace
