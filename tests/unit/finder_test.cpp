#include <string>

#include "finder/file_finder.h"
#include "platform/link_policy.h"
#include "tests/unit/fake_test.h"

namespace {

class FinderTest : public FakeTest {};

TEST_F(FinderTest, SkipsDotEntriesAndJoinsThePrefix) {
  fs().AddDir("d");
  fs().AddFile("d/...");
  fs().AddFile("d/.profile");
  FileFinder finder;
  PathBuffer name;
  ASSERT_EQ(finder.First(P("d/*").c_str(), name, MAX_PATH), 1);
  EXPECT_EQ(name, P("d/..."));
  ASSERT_EQ(finder.Next(name, MAX_PATH), 1);
  EXPECT_EQ(name, P("d/.profile"));
  EXPECT_EQ(finder.Next(name, MAX_PATH), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(finder.IsOpen());
}

TEST_F(FinderTest, OnlyDotEntriesCloseTheSearchWithTheListingsCode) {
  fs().AddDir("empty");
  FileFinder finder;
  PathBuffer name;
  EXPECT_EQ(finder.First(P("empty/*").c_str(), name, MAX_PATH), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_FALSE(finder.IsOpen());
  EXPECT_EQ(finder.Attributes(), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(IsDirectoryAttr(finder.Attributes()), 0);
}

TEST_F(FinderTest, PatternWithoutSeparatorGivesBareNames) {
  fs().AddFile("a.txt");
  FileFinder finder;
  PathBuffer name;
  ASSERT_EQ(finder.First("*.txt", name, MAX_PATH), 1);
  EXPECT_STREQ(name, "a.txt");
}

TEST_F(FinderTest, ArgumentChecksLeaveAnOpenSearchAlone) {
  fs().AddFile("a");
  fs().AddFile("b");
  FileFinder finder;
  PathBuffer name;
  ASSERT_EQ(finder.First("*", name, MAX_PATH), 1);
  EXPECT_EQ(finder.First(nullptr, name, MAX_PATH), 0);
  EXPECT_EQ(finder.First("*", nullptr, MAX_PATH), 0);
  EXPECT_EQ(finder.First("*", name, 0), 0);
  EXPECT_EQ(finder.Next(name, 0), 0);
  EXPECT_TRUE(finder.IsOpen());
  ASSERT_EQ(finder.Next(name, MAX_PATH), 1);
  EXPECT_STREQ(name, "b");
}

// A full name of exactly maxLen is taken; one more is reported as too long,
// with the search still open for the entries after it.
TEST_F(FinderTest, NameTooLongIsReportedAndTheListingGoesOn) {
  fs().AddDir("d");
  fs().AddFile("d/" + std::string(8, 'x'));  // "d/" + 8 = 10 characters
  fs().AddFile("d/" + std::string(9, 'y'));  // 11
  fs().AddFile("d/z");
  FileFinder finder;
  PathBuffer name;
  ASSERT_EQ(finder.First(P("d/*").c_str(), name, 10), 1);
  EXPECT_EQ(name, P("d/xxxxxxxx"));
  EXPECT_EQ(finder.Next(name, 10), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(finder.NameTooLong(), 1);
  EXPECT_EQ(std::string(finder.DirPrefix()) + finder.EntryName(), P("d/yyyyyyyyy"));
  ASSERT_EQ(finder.Next(name, 10), 1);
  EXPECT_EQ(name, P("d/z"));
  EXPECT_EQ(finder.NameTooLong(), 0);
  EXPECT_EQ(finder.Next(name, 10), 0);
  EXPECT_EQ(finder.NameTooLong(), 0);

  ASSERT_EQ(finder.First(P("d/y*").c_str(), name, 10), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(finder.IsOpen());
}

TEST_F(FinderTest, FailuresCloseTheSearchAndKeepThePlatformsCode) {
  fs().AddDir("d");
  fs().AddFile("d/a");
  fs().findError[P("d/*")] = ERROR_ACCESS_DENIED;
  FileFinder finder;
  PathBuffer name;
  EXPECT_EQ(finder.First(P("d/*").c_str(), name, MAX_PATH), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(finder.IsOpen());

  fs().allocationsBeforeFailure = 0;
  EXPECT_EQ(finder.First(P("d/a").c_str(), name, MAX_PATH), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_FALSE(finder.IsOpen());
}

TEST_F(FinderTest, DestructionAndRepeatedFirstCloseEarlierSearches) {
  fs().AddFile("a");
  PathBuffer name;
  {
    FileFinder finder;
    ASSERT_EQ(finder.First("*", name, MAX_PATH), 1);
    ASSERT_EQ(finder.First("a", name, MAX_PATH), 1);
    EXPECT_EQ(fs().openSearches, 1);
    finder.Close();
    finder.Close();
    ASSERT_EQ(finder.First("*", name, MAX_PATH), 1);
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
  EXPECT_EQ(IsLinkAttr(dirLink, 0x9000001AU), 0);   // a cloud placeholder
  EXPECT_EQ(IsLinkAttr(FILE_ATTRIBUTE_NORMAL, 0xA000000CU), 0);
  EXPECT_EQ(IsLinkAttr(INVALID_FILE_ATTRIBUTES, 0xA000000CU), 0);
}

}  // namespace
