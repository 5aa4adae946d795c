/*
 * Exercises FileFinder's search over scripted directories, then the two attribute tests that go
 * with it. First opens a search and gives the first full name, Next gives the following ones, and
 * both return 0 with the reason in GetLastError when there is none. The tests pin down when the
 * search stays open: it survives running out of names in Next and bad arguments, but not a First
 * that finds nothing or fails.
 */
#include <string>

#include "finder/file_finder.h"
#include "platform/link_policy.h"
#include "tests/unit/fake_test.h"

namespace {

class FinderTest : public FakeTest {};

TEST_F(FinderTest, SkipsDotEntriesAndJoinsThePrefix) {
  fs().AddDir("d");
  // Only "." and ".." are to be skipped; these names merely begin with dots and must come through.
  fs().AddFile("d/...");
  fs().AddFile("d/.profile");
  FileFinder finder;
  std::string name;
  ASSERT_EQ(finder.First(P("d/*").c_str(), &name), 1);
  EXPECT_EQ(name, P("d/..."));
  ASSERT_EQ(finder.Next(&name), 1);
  EXPECT_EQ(name, P("d/.profile"));
  EXPECT_EQ(finder.Next(&name), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(finder.IsOpen());
}

TEST_F(FinderTest, OnlyDotEntriesCloseTheSearchWithTheListingsCode) {
  fs().AddDir("empty");
  FileFinder finder;
  std::string name;
  EXPECT_EQ(finder.First(P("empty/*").c_str(), &name), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_FALSE(finder.IsOpen());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so IsDirectoryAttr has
  // to rule it out before testing that bit.
  EXPECT_EQ(finder.Attributes(), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(IsDirectoryAttr(finder.Attributes()), 0);
}

TEST_F(FinderTest, PatternWithoutSeparatorGivesBareNames) {
  fs().AddFile("a.txt");
  FileFinder finder;
  std::string name;
  ASSERT_EQ(finder.First("*.txt", &name), 1);
  EXPECT_EQ(name, "a.txt");
}

TEST_F(FinderTest, ArgumentChecksLeaveAnOpenSearchAlone) {
  fs().AddFile("a");
  fs().AddFile("b");
  FileFinder finder;
  std::string name;
  ASSERT_EQ(finder.First("*", &name), 1);
  EXPECT_EQ(finder.First(nullptr, &name), 0);
  EXPECT_EQ(finder.First("*", nullptr), 0);
  EXPECT_EQ(finder.Next(nullptr), 0);
  EXPECT_TRUE(finder.IsOpen());
  // Getting "b" shows that the refused calls neither closed the search nor moved it on.
  ASSERT_EQ(finder.Next(&name), 1);
  EXPECT_EQ(name, "b");
}

// A full name has no length of its own: the directory part as typed and the
// entry's name, whole, however long the two are together. What cannot be
// reached is the platform's to refuse.
TEST_F(FinderTest, LongFullNamesAreHandedOutWhole) {
  std::string dir = "d";
  // Forty parts of 61 characters after "d" make 2,441; the separator and the 200-character entry
  // bring the full name to 2,642.
  for (int i = 0; i < 40; ++i) dir += "/" + std::string(60, static_cast<char>('a' + i % 26));
  fs().AddDir(dir);
  fs().AddFile(dir + "/" + std::string(200, 'x'));
  fs().AddFile(dir + "/z");
  FileFinder finder;
  std::string name = "left as it was";
  ASSERT_EQ(finder.First(P(dir + "/*").c_str(), &name), 1);
  EXPECT_EQ(name, P(dir + "/" + std::string(200, 'x')));
  EXPECT_GT(name.size(), 2600u);
  EXPECT_EQ(finder.EntryName(), std::string(200, 'x'));
  ASSERT_EQ(finder.Next(&name), 1);
  EXPECT_EQ(name, P(dir + "/z"));
  EXPECT_EQ(finder.Next(&name), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_EQ(name, P(dir + "/z"));  // a call that gives nothing changes nothing
}

TEST_F(FinderTest, FailuresCloseTheSearchAndKeepThePlatformsCode) {
  fs().AddDir("d");
  fs().AddFile("d/a");
  fs().findError[P("d/*")] = ERROR_ACCESS_DENIED;
  FileFinder finder;
  std::string name;
  EXPECT_EQ(finder.First(P("d/*").c_str(), &name), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(finder.IsOpen());

  // With 0 allocations left the very next one fails, so this First fails for want of memory
  // although d/a exists.
  fs().allocationsBeforeFailure = 0;
  EXPECT_EQ(finder.First(P("d/a").c_str(), &name), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_FALSE(finder.IsOpen());
}

TEST_F(FinderTest, DestructionAndRepeatedFirstCloseEarlierSearches) {
  fs().AddFile("a");
  std::string name;
  {
    FileFinder finder;
    ASSERT_EQ(finder.First("*", &name), 1);
    ASSERT_EQ(finder.First("a", &name), 1);
    // One, not two: the second First closed the search that the first had opened.
    EXPECT_EQ(fs().openSearches, 1);
    finder.Close();
    // A second Close must do nothing, and the finder can be used again afterwards.
    finder.Close();
    // Left open on purpose, so that the destructor has a search to close at the end of the block.
    ASSERT_EQ(finder.First("*", &name), 1);
  }
  EXPECT_EQ(fs().openSearches, 0);
}

TEST(FinderAttributes, DirectoryAndLinkTests) {
  EXPECT_EQ(IsDirectoryAttr(FILE_ATTRIBUTE_DIRECTORY), 1);
  EXPECT_EQ(IsDirectoryAttr(FILE_ATTRIBUTE_NORMAL), 0);
  EXPECT_EQ(IsDirectoryAttr(INVALID_FILE_ATTRIBUTES), 0);
  const DWORD dirLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  EXPECT_EQ(IsLinkAttr(dirLink, 0xA000000CU), 1);   // symbolic link
  EXPECT_EQ(IsLinkAttr(dirLink, 0xA0000003U), 1);   // junction
  // Bit 0x20000000 of a tag marks a name surrogate: it is set in 0xA000000C and 0xA0000003 but not
  // in 0x9000001A.
  EXPECT_EQ(IsLinkAttr(dirLink, 0x9000001AU), 0);   // a cloud placeholder
  // A tag means nothing without the reparse point attribute.
  EXPECT_EQ(IsLinkAttr(FILE_ATTRIBUTE_NORMAL, 0xA000000CU), 0);
  EXPECT_EQ(IsLinkAttr(INVALID_FILE_ATTRIBUTES, 0xA000000CU), 0);
}

}  // namespace
