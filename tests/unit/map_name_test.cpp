#include <gtest/gtest.h>

#include <string>

#include "driver/map_name.h"
#include "driver/run_options.h"
#include "platform/platform.h"

namespace {

struct MapCase {
  const char* srcPattern;
  const char* srcName;
  const char* dstPattern;
  int result;
  const char* out;  // checked only for a result of 1
  DWORD code = 0;   // for a result of 0: the reason, ERROR_INVALID_NAME when 0
};

// The mapping does not look at separators, so the rows stand as written.
const MapCase kCases[] = {
    {"C:\\in\\*", "C:\\in\\report.doc", "D:\\out\\*", 1, "D:\\out\\report.doc"},
    {"C:\\a\\*.txt", "C:\\a\\foo.txt", "D:\\b\\*.txt", 1, "D:\\b\\foo.txt"},
    {"C:\\a\\*.txt", "C:\\a\\foo.txt", "D:\\b\\*.doc", 1, "D:\\b\\foo.txt"},
    {"C:\\in\\*.txt", "C:\\in\\a.txt", "D:\\copy_of_*", 1, "D:\\copy_of_a.txt"},
    {"C:\\a\\f?o.txt", "C:\\a\\fxo.txt", "D:\\b\\g?h.txt", 1, "D:\\b\\gxh.txt"},
    {"C:\\in\\data??.csv", "C:\\in\\data07.csv", "D:\\out\\old??.csv", 1, "D:\\out\\old07.csv"},
    {"C:\\in\\data??.csv", "C:\\in\\data07.csv", "D:\\out\\x?.csv", 1, "D:\\out\\x0.csv"},
    {"C:\\in\\a.txt", "C:\\in\\a.txt", "D:\\b.txt", 1, "D:\\b.txt"},
    {"C:\\in\\*.txt", "C:\\in\\a.txt", "D:\\fixed.txt", 1, "D:\\fixed.txt"},
    {"x\\*", "x\\name", "y\\*", 1, "y\\name"},
    {"a?c*", "abcdef", "Q?Q*", 1, "QbQdef"},
    {"a?b*", "aXbYZ", "*", 1, "YZ"},
    {"a?b*", "aXbYZ", "?-*", 1, "X-YZ"},
    {"a*", "abc", "*X", 1, "bc"},
    {"a?b?", "a1b2", "??", 1, "12"},
    {"a?b?", "a1b2", "???", 0, ""},
    {"a*", "abc", "x?", 0, ""},
    {"*a?", "xa9", "?*", 0, ""},
    {"abc", "abc", "d*", 0, ""},
    {"C:\\s\\?x", "C:\\s\\ax", "D:\\*", 0, ""},
    {"*.t?t", "long.txt", "??", 0, ""},
    // The finder's full name carries a drive's "C:" as its directory part.
    {"C:*.txt", "C:foo.txt", "D:*.txt", 1, "D:foo.txt"},
    {"C:/in/*.txt", "C:/in/a.txt", "D:\\out/*.txt", 1, "D:\\out/a.txt"},
    // Beyond the table: an empty destination, and both patterns opening with '*'.
    {"src/*", "src/a", "", 1, ""},
    {"*", "whole", "*", 1, "whole"},
    // A name shorter than its pattern: the mapping would read past its end.
    {"ab??", "ab", "??", 0, "", ERROR_BAD_PATHNAME},
    {"abcdef*", "ab", "*", 0, "", ERROR_BAD_PATHNAME},
    {"a?", "a", "x?y*", 0, ""},  // the patterns decide first
    // A wildcard that yields nothing may not leave only the directory.
    {"a*", "a", "d/*", 0, "", ERROR_BAD_PATHNAME},
#if defined(_WIN32)
    {"a*", "a", "C:*", 0, "", ERROR_BAD_PATHNAME},  // "C:" is drive C's current directory
#endif
    {"a*", "a", "b*", 1, "b"},
    {"a", "a", "d/", 1, "d/"},  // a literal destination is taken as typed
    // '*' and '?' before a pattern's last component are literal characters.
    {"a*/src/*", "a*/src/f", "dst/*", 1, "dst/f"},
    {"src2/*", "src2/f", "we*rd/*", 1, "we*rd/f"},
    {"q?/f?", "q?/f1", "d2/g?", 1, "d2/g1"},
    {"q?/?", "q?/x", "d?/?", 1, "d?/x"},
};

class MapNameTable : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapNameTable, MapsAsTheRowSays) {
  const MapCase& row = GetParam();
  std::string out;
  SetLastError(0);
  EXPECT_EQ(MapName(row.srcPattern, row.srcName, row.dstPattern, &out), row.result);
  if (row.result == 1) {
    EXPECT_EQ(out, row.out);
  } else {
    EXPECT_EQ(GetLastError(), row.code != 0 ? row.code : static_cast<DWORD>(ERROR_INVALID_NAME));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MapNameTable, ::testing::ValuesIn(kCases));

// A destination name is as long as the two parts add up to: the platform
// refuses what it cannot reach, when the name is used.
TEST(MapNameLength, NamesPastTheOldLimitsAreMappedWhole) {
  const std::string literal(40000, 'd');
  std::string out;
  ASSERT_EQ(MapName("s*", "s12345", (literal + "*").c_str(), &out), 1);
  EXPECT_EQ(out, literal + "12345");

  const std::string dir = std::string(5000, 'x') + "/";
  ASSERT_EQ(MapName((dir + "*").c_str(), (dir + std::string(255, 'f')).c_str(), "dst/*", &out), 1);
  EXPECT_EQ(out, "dst/" + std::string(255, 'f'));

  ASSERT_EQ(MapName("a", "a", literal.c_str(), &out), 1);
  EXPECT_EQ(out, literal);
}

// Whether the patterns match is decided by the patterns alone, however long.
TEST(MapNameLength, MismatchOfLongPatterns) {
  const std::string dstPattern = std::string(MAX_PATH + 10, 'x') + "?";
  std::string out;
  EXPECT_EQ(MapName("abc", "abc", dstPattern.c_str(), &out), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

}  // namespace
