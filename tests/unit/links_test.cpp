/*
 * Checks that a recursive walk neither writes to a link nor passes through one, on either side.
 * The fixture builds source tree s and destination tree t with matching names, some of them links
 * in t, and gives each entry its own descriptor text, so a stray write shows up as a changed text.
 * A destination link is reported as a failure, while a source link is skipped without a word.
 * Reparse points that are not links are treated as ordinary entries, and further cases turn an
 * entry into a junction in the middle of the run.
 */
#include <string>

#include "tests/unit/walk_test.h"

namespace {

constexpr DWORD kDirLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
constexpr DWORD kFileLink = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT;
constexpr DWORD kSymlinkTag = 0xA000000CU;
constexpr DWORD kJunctionTag = 0xA0000003U;
constexpr DWORD kPlaceholderTag = 0x9000001AU;  // a cloud file: no name surrogate

// A destination tree where other users planted links with the source's names.
class LinkTest : public WalkTest {
 protected:
  void SetUp() override {
    WalkTest::SetUp();
    fs().AddDir("s");
    fs().AddFile("s/a", "sa");
    fs().AddDir("s/sys", "ssys");
    fs().AddFile("s/sys/f", "sf");
    fs().AddDir("s/j", "sj");
    fs().AddFile("s/j/f", "sjf");
    fs().AddFile("s/file", "sfile");
    fs().AddFile("s/cloud", "scloud");
    fs().AddFile("s/z", "sz");
    fs().AddDir("t");
    fs().AddFile("t/a", "ta");
    fs().AddLink("t/sys", kDirLink, kSymlinkTag);
    // The text "outside" must survive: were the link followed, s/sys/f would put "sf" here.
    fs().AddFile("t/sys/f", "outside");  // what the link leads to
    fs().AddLink("t/j", kDirLink, kJunctionTag);
    fs().AddFile("t/j/f", "outside");
    fs().AddLink("t/file", kFileLink, kSymlinkTag);
    fs().AddLink("t/cloud", FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT, kPlaceholderTag);
    fs().AddFile("t/z", "tz");
  }
};

TEST_F(LinkTest, NothingIsWrittenOntoOrThroughADestinationLink) {
  // With -e the walk goes on past the three links and copies cloud and z, yet the exit status
  // still reports the failure.
  EXPECT_EQ(Run({"-d", "-e", "s/*", "t/*"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("s/a - t/a\n"
                            "Error writing descriptor to t/sys: Stopped on a link.\n"
                            "Error writing descriptor to t/j: Stopped on a link.\n"
                            "Error writing descriptor to t/file: Stopped on a link.\n"
                            "s/cloud - t/cloud\n"
                            "s/z - t/z\n"));
  EXPECT_EQ(fs().Dacl("t/sys/f"), "outside");
  EXPECT_EQ(fs().Dacl("t/j/f"), "outside");
  EXPECT_EQ(fs().Dacl("t/file"), "link");
  EXPECT_EQ(fs().Dacl("t/cloud"), "scloud");  // an ordinary reparse point is copied
  EXPECT_EQ(fs().Dacl("t/z"), "sz");
  for (const std::string& call : fs().calls) {
    // The text matches both GetEntrySecurityA and SetEntrySecurityA, and as a prefix it covers
    // t/sys itself as well as t/sys/f.
    EXPECT_EQ(call.find("Security" "A " + P("t/sys")), std::string::npos) << call;
    EXPECT_EQ(call.find("Security" "A " + P("t/j")), std::string::npos) << call;
  }
}

TEST_F(LinkTest, DestinationLinkStopsTheWalkWithoutContinue) {
  EXPECT_EQ(Run({"-d", "s/*", "t/*"}), kExitFailed);
  EXPECT_EQ(Output(), Lines("s/a - t/a\n"
                            "Error writing descriptor to t/sys: Stopped on a link.\n"));
  // Without -e the first link ends the walk, so z, which comes later, keeps its old descriptor.
  EXPECT_EQ(fs().Dacl("t/z"), "tz");
}

TEST_F(LinkTest, SourceLinksArePassedOverInSilence) {
  // These names are links in t; with their sources gone no pair leads to them, and only source
  // links are under test.
  fs().Remove("s/sys");
  fs().Remove("s/j");
  fs().Remove("s/file");
  fs().AddLink("s/up", kDirLink, kSymlinkTag);  // a loop back above the tree
  fs().AddLink("s/flink", kFileLink, kSymlinkTag);
  fs().AddLink("s/jn", kDirLink, kJunctionTag);
  // Passing over a link is not a failure, so the run ends as copied even without -e.
  EXPECT_EQ(Run({"-d", "s/*", "t/*"}), kExitCopied);
  EXPECT_EQ(Output(), Lines("s/a - t/a\n"
                            "s/cloud - t/cloud\n"
                            "s/z - t/z\n"));
  // The link is neither listed nor read, so the loop is never entered.
  EXPECT_EQ(fs().CallCount("FindFirstEntryA " + P("s/up")), 0);
  EXPECT_EQ(fs().CallCount("GetEntrySecurityA " + P("s/up")), 0);
}

// Links planted while the walk runs, where it checked before: the read and
// the write open the entry itself, and refuse it when it, or a directory
// between it and the operand, has become a link by then.
struct PlantCase {
  const char* name;
  const char* opened;  // the entry whose opening the planting comes with
  const char* planted;  // the entry that becomes a junction just then
  const char* lines;
};

class LinkPlantedTest : public LinkTest, public ::testing::WithParamInterface<PlantCase> {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    for (const char* r : {"s", "t"}) {
      // Each entry's text spells its path, such as "tdf" for t/d/f, so a descriptor that went
      // astray can be recognised.
      fs().AddDir(std::string(r) + "/d", std::string(r) + "d");
      fs().AddFile(std::string(r) + "/d/f", std::string(r) + "df");
    }
  }
};

TEST_P(LinkPlantedTest, NothingIsReadOrWrittenThroughIt) {
  const PlantCase& c = GetParam();
  // When the first entry is opened, the second becomes a junction: the walk's earlier check has
  // already passed by then.
  fs().junctionsAtOpen[P(c.opened)] = {P(c.planted)};
  EXPECT_EQ(Run({"-d", "-q", "-e", "s/d", "t/d"}), kExitFailed);
  EXPECT_EQ(Output(), Lines(c.lines));
  // Holds for all three rows: either the write was refused, or the source could not be read and no
  // write followed.
  EXPECT_EQ(fs().Dacl("t/d/f"), "tdf");
}

// A directory's own descriptor is copied after its contents. So when t/d becomes a junction as
// t/d/f is opened, the file fails first and t/d itself then fails too, which gives two lines under
// -e.
INSTANTIATE_TEST_SUITE_P(
    Moments, LinkPlantedTest,
    ::testing::Values(
        PlantCase{"EntryBetweenTheCheckAndTheWrite", "t/d/f", "t/d/f",
                  "Error writing descriptor to t/d/f: Stopped on a link.\n"},
        PlantCase{"DirectoryInTheMiddleOfTheName", "t/d/f", "t/d",
                  "Error writing descriptor to t/d/f: Stopped on a link.\n"
                  "Error writing descriptor to t/d: Stopped on a link.\n"},
        PlantCase{"SourceAfterItsListing", "s/d/f", "s/d/f",
                  "Error reading descriptor for s/d/f: Stopped on a link.\n"}),
    [](const ::testing::TestParamInfo<PlantCase>& row) { return std::string(row.param.name); });

TEST_F(LinkTest, OrdinaryReparseDirectoryIsDescendedAsBefore) {
  fs().AddLink("s/od", kDirLink, kPlaceholderTag);
  // AddLink takes no descriptor text, so it is set on the entry afterwards; Find needs the entry
  // to exist already.
  fs().Find(P("s/od"))->dacl = "sod";
  fs().AddFile("s/od/k", "sk");
  fs().AddLink("t/od", kDirLink, kPlaceholderTag);
  fs().AddFile("t/od/k", "tk");
  EXPECT_EQ(Run({"-d", "-q", "s/od", "t/od"}), kExitCopied);
  // Both the file inside and the directory itself are copied, so the reparse attribute alone does
  // not stop the descent.
  EXPECT_EQ(fs().Dacl("t/od/k"), "sk");
  EXPECT_EQ(fs().Dacl("t/od"), "sod");
}

}  // namespace
