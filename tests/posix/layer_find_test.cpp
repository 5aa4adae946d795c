/*
 * Checks the layer's directory search and attribute lookup on small trees built by shell commands.
 * Listing runs a search from first entry to close and turns each record into one string of name,
 * attributes and tag, so a test compares whole sets and the order of the directory does not
 * matter. A failed search shows as an invalid handle with its reason in the last error. The later
 * tests take a full listing first and compare it with searches made after, or in the middle of,
 * another one.
 */
#include <cerrno>
#include <set>
#include <string>

#include "platform/platform.h"
#include "tests/posix/posix_support.h"

namespace {

using posix_test::Sh;

class LayerFind : public posix_test::TempTree {
 protected:
  // Every name the search of pattern gives, with its attributes and tag.
  std::set<std::string> Listing(const std::string& pattern) {
    std::set<std::string> names;
    WIN32_FIND_DATAA record;
    HANDLE search = FindFirstEntryA(pattern.c_str(), &record);
    // A search that cannot start gives an empty set, which differs from an empty directory's two
    // dot entries.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      names.insert(std::string(record.cFileName) + " " + std::to_string(record.dwFileAttributes) +
                   " " + std::to_string(record.dwReserved0));
    } while (FindNextEntryA(search, &record));
    // Tells the real end of the directory from a read that failed midway; it is checked before
    // FindClose, which could change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_NE(FindClose(search), 0);
    return names;
  }
};

TEST_F(LayerFind, ReportsEveryEntryWithItsKindNotFollowingLinks) {
  Sh("cd " + root + " && mkdir d && touch f .hidden && ln -s d dlink && ln -s nowhere dangling"
     " && mkfifo fifo");
  // The number after the attributes is the reparse tag, 0 for whatever is not a link.
  const std::string dir = std::to_string(FILE_ATTRIBUTE_DIRECTORY) + " 0";
  const std::string plain = std::to_string(FILE_ATTRIBUTE_NORMAL) + " 0";
  const std::string link =
      std::to_string(FILE_ATTRIBUTE_REPARSE_POINT) + " " + std::to_string(IO_REPARSE_TAG_SYMLINK);
  EXPECT_EQ(Listing(Path("*")),
            (std::set<std::string>{". " + dir, ".. " + dir, "d " + dir, "f " + plain,
                                   ".hidden " + plain, "fifo " + plain, "dlink " + link,
                                   "dangling " + link}));
}

TEST_F(LayerFind, MatchesTheLastComponentOnly) {
  // The quotes keep the shell from expanding the star, so the directory's own name contains it.
  Sh("cd " + root + " && mkdir 'a*' && touch 'a*/x.txt' 'a*/y.txt' 'a*/x.txtx' 'a*/X.TXT'");
  // The directory part is taken as written, wildcard characters and all.
  const std::string plain = " " + std::to_string(FILE_ATTRIBUTE_NORMAL) + " 0";
  // X.TXT is left out because matching heeds case, and x.txtx because the pattern must reach the
  // name's end.
  EXPECT_EQ(Listing(Path("a*/*.txt")), (std::set<std::string>{"x.txt" + plain, "y.txt" + plain}));
  // Each question mark takes exactly one character: x.txtx fits, while x.txt has nothing left for
  // the last one.
  EXPECT_EQ(Listing(Path("a*/?.txt?")), (std::set<std::string>{"x.txtx" + plain}));
  EXPECT_EQ(Listing(Path("a*/x.txt")), (std::set<std::string>{"x.txt" + plain}));
}

// setup is a shell command run inside the test's root, and pattern is relative to that root.
struct FailCase {
  const char* setup;
  const char* pattern;
  DWORD code;
};

// LayerFind already brings the gtest fixture base, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class LayerFindFailure : public LayerFind, public ::testing::WithParamInterface<FailCase> {};

TEST_P(LayerFindFailure, GivesTheWin32Code) {
  Sh("cd " + root + " && " + GetParam().setup);
  WIN32_FIND_DATAA record;
  SetLastError(0);
  EXPECT_EQ(FindFirstEntryA(Path(GetParam().pattern).c_str(), &record), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), GetParam().code);
}

// A missing last component gives "file not found" and a missing directory "path not found". A
// plain file used as a directory keeps its errno in the code, and "d/" fails although d exists,
// its last component being empty.
INSTANTIATE_TEST_SUITE_P(
    Codes, LayerFindFailure,
    ::testing::Values(FailCase{"touch a", "*.none", ERROR_FILE_NOT_FOUND},
                      FailCase{"touch a", "b", ERROR_FILE_NOT_FOUND},
                      FailCase{"true", "missing/*", ERROR_PATH_NOT_FOUND},
                      FailCase{"true", "missing/b", ERROR_PATH_NOT_FOUND},
                      FailCase{"touch f", "f/*", 0x20000000u | ENOTDIR},
                      FailCase{"mkdir d", "d/", ERROR_FILE_NOT_FOUND}));

TEST_F(LayerFind, EmptyDirectoryGivesDotsThenNoMoreFiles) {
  Sh("mkdir " + Path("e"));
  EXPECT_EQ(Listing(Path("e/*")).size(), 2u);
}

TEST_F(LayerFind, EntryAttributesDoNotFollowTheLastLink) {
  Sh("cd " + root + " && mkdir d && ln -s d l");
  // Starts at 1 so that the 0 expected for a directory must have been written by the call.
  DWORD tag = 1;
  EXPECT_EQ(GetEntryAttributesA(Path("d").c_str(), &tag), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(tag, 0u);
  EXPECT_EQ(GetEntryAttributesA(Path("l").c_str(), &tag),
            static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_EQ(tag, IO_REPARSE_TAG_SYMLINK);
  EXPECT_EQ(GetEntryAttributesA(Path("none").c_str(), &tag), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The walk looks into a directory, closes that look, and lists it again;
// whatever the layer keeps from the look must give the same listing as a
// fresh one, for the directory looked into and for no other.
class LayerFindAfterLook : public LayerFind {
 protected:
  void SetUp() override {
    LayerFind::SetUp();
    // Far more than one read of the directory's records.
    Sh("cd " + root + " && mkdir big small && cd big &&"
       " seq -f 'an-entry-with-a-name-long-enough-%04g' 700 | xargs touch && touch ../small/s");
    SetWalkOperandsA(Path("big/*").c_str(), Path("small/*").c_str());
    // Taken before any look, so this is the fresh listing the tests compare with.
    full = Listing(Path("big/*"));
    // The 700 files and the two dot entries; a short listing stops the test here, before its body
    // runs.
    ASSERT_EQ(full.size(), 702u);
  }
  void TearDown() override { SetWalkOperandsA(nullptr, nullptr); }

  // Takes the first entry of pattern's search and closes it.
  void Look(const std::string& pattern) {
    WIN32_FIND_DATAA record;
    HANDLE search = FindFirstEntryA(Path(pattern).c_str(), &record);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_NE(FindClose(search), 0);
  }

  std::set<std::string> full;
};

TEST_F(LayerFindAfterLook, ListsTheSameAsAFreshListing) {
  const std::string plain = " " + std::to_string(FILE_ATTRIBUTE_NORMAL) + " 0";
  Look("big/*");
  EXPECT_EQ(Listing(Path("big/*")), full);
  Look("big/*");
  // A narrower pattern after a look with "*": what was kept from the look must be matched anew.
  EXPECT_EQ(Listing(Path("big/*0700")),
            (std::set<std::string>{"an-entry-with-a-name-long-enough-0700" + plain}));
  Look("big/*");
  const std::string dir = std::to_string(FILE_ATTRIBUTE_DIRECTORY) + " 0";
  // The look was into big, so none of its names may turn up in small, and big must still list in
  // full afterwards.
  EXPECT_EQ(Listing(Path("small/*")), (std::set<std::string>{". " + dir, ".. " + dir, "s" + plain}));
  EXPECT_EQ(Listing(Path("big/*")), full);
  // A look that read on past its first records.
  Look("big/*0699");
  EXPECT_EQ(Listing(Path("big/*")), full);
}

TEST_F(LayerFindAfterLook, TwoListingsOfOneDirectoryAtOnce) {
  Look("big/*");
  WIN32_FIND_DATAA outer;
  HANDLE search = FindFirstEntryA(Path("big/*").c_str(), &outer);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::set<std::string> names{outer.cFileName};
  // Stops about halfway, at 351 of the 702 names counting the first, so that the outer search
  // still has entries to give.
  for (int i = 0; i < 350 && FindNextEntryA(search, &outer); ++i) names.insert(outer.cFileName);
  // The inner listing moves the shared descriptor; the outer one goes on
  // from where it stood.
  EXPECT_EQ(Listing(Path("big/*")), full);
  while (FindNextEntryA(search, &outer)) names.insert(outer.cFileName);
  EXPECT_NE(FindClose(search), 0);
  // The set holds a name once however often it is given, so 702 means that the inner listing made
  // the outer one lose none.
  EXPECT_EQ(names.size(), 702u);
}

}  // namespace
