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

// Names past every old limit: a whole name has none, a component has the
// file system's (255). "s/" and "t/" are two characters each.
class LongNameTest : public WalkTest {
 protected:
  const std::string longest = std::string(255, 'x');  // a component as long as one may be
  void SetUp() override {
    WalkTest::SetUp();
    for (const std::string r : {"s", "t"}) {
      fs().AddDir(r);
      fs().AddFile(r + "/a", r + "a");
      fs().AddFile(r + "/" + longest, r + "longest");
      fs().AddFile(r + "/z", r + "z");
    }
  }
};

class LongNameWalks : public LongNameTest, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string deep;  // 40 levels of 60 characters below s and t
  void SetUp() override {
    LongNameTest::SetUp();
    for (int i = 0; i < 40; ++i) deep += "/" + std::string(60, static_cast<char>('a' + i % 26));
    for (const std::string r : {"s", "t"}) {
      for (size_t cut = deep.find('/', 1); cut != std::string::npos; cut = deep.find('/', cut + 1)) {
        fs().AddDir(r + deep.substr(0, cut));
      }
      fs().AddDir(r + deep, r + "deep");
      fs().AddFile(r + deep + "/" + longest, r + "deepest");
    }
  }
};

// Full names of 2,697 characters, listed, paired and printed whole, by the
// plain walk and by threads.
TEST_P(LongNameWalks, DeepTreeIsCopiedWholeWithEveryNameWhole) {
  EXPECT_EQ(Run({GetParam(), "-d", "s/a*", "t/a*"}), kExitCopied);
  const std::string src = P("s" + deep + "/" + longest);
  const std::string dst = P("t" + deep + "/" + longest);
  EXPECT_GT(dst.size(), 2600u);
  const std::string out = Output();
  EXPECT_NE(out.find("\n" + src + " - " + dst + "\n"), std::string::npos);
  EXPECT_EQ(fs().Dacl("t" + deep + "/" + longest), "sdeepest");
  EXPECT_EQ(fs().Dacl("t" + deep), "sdeep");
  EXPECT_EQ(fs().Dacl("t/a"), "sa");
}

INSTANTIATE_TEST_SUITE_P(Threads, LongNameWalks, ::testing::Values("-j1", "-j3"));

// A destination component one past the file system's limit: the platform
// refuses that one pair; the line names it whole.
TEST_F(LongNameTest, ComponentTooLongIsOneFailedPairAndTheRestIsVisited) {
  fs().AddFile("t/ya", "old");
  fs().AddFile("t/yz", "old");
  EXPECT_EQ(Run({"-e", "-q", "s/*", "t/y*"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("Error writing descriptor to t/y" + longest +
                            ": File name is too long.\n"));
  EXPECT_EQ(fs().Dacl("t/ya"), "sa");
  EXPECT_EQ(fs().Dacl("t/yz"), "sz");
}

TEST_F(LongNameTest, ComponentTooLongStopsTheWalkWithoutContinue) {
  fs().AddFile("t/ya", "old");
  fs().AddFile("t/yz", "old");
  EXPECT_EQ(Run({"-q", "s/*", "t/y*"}), kExitFailed);
  EXPECT_EQ(fs().Dacl("t/ya"), "sa");
  EXPECT_EQ(fs().Dacl("t/yz"), "old");
}

// The source's own operand may hold one too: the search says so with the
// reading line, not as a name that is not there.
TEST_F(LongNameTest, OperandComponentTooLongIsTheSystemsRefusal) {
  EXPECT_EQ(Run({"-q", "s/" + longest + "y", "t/a"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("Error reading descriptor for s/" + longest +
                            "y: File name is too long.\n"));
}

#if defined(_WIN32)
// A share's names, typed plainly and in the \\?\UNC\ form, and a long
// drive name in the \\?\ form: the walk splits, maps and prints them as it
// does any other (Wine maps no share; the layer's own opening of them is not
// seen here).
TEST_F(LongNameTest, ShareAndLongFormOperandsAreWalkedAsTyped) {
  const std::string share = "\\\\server\\share\\dir";
  const std::string longForm = "\\\\?\\UNC\\server\\share\\out";
  std::string drive = "\\\\?\\C:";
  for (int i = 0; i < 3; ++i) {
    drive += "\\" + std::string(100, 'd');
    fs().AddDir(drive);
  }
  fs().AddDir(share, "in");
  fs().AddFile(share + "\\f", "sf");
  fs().AddDir(longForm, "out");
  fs().AddFile(longForm + "\\f", "of");
  fs().AddFile(drive + "\\f", "df");
  EXPECT_EQ(Run({"-d", share + "\\*", longForm + "\\*"}), kExitCopied);
  EXPECT_EQ(fs().Dacl(longForm + "\\f"), "sf");
  EXPECT_EQ(Run({longForm + "\\f", drive + "\\f"}), kExitCopied);
  EXPECT_EQ(Output(), share + "\\f - " + longForm + "\\f\n" + longForm + "\\f - " + drive +
                          "\\f\n");
  EXPECT_EQ(fs().Dacl(drive + "\\f"), "sf");
}
#endif

}  // namespace
