/*
 * Checks the wildcard matcher against a table, one test per row, and the wildcard detector against
 * four literal strings.
 */
#include <gtest/gtest.h>

#include "platform/name_match.h"

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  // Compared by equality with the result, so a match must return exactly 1, not just nonzero.
  int matches;
};

// The whole name must match, case included: "a*b*c" takes "abbbc" (empty, then "bb") but not
// "aXbYcZ", whose Z is left over. Brackets and backslash stand for themselves.
const MatchCase kCases[] = {
    {"*", "anything", 1},     {"*", "", 1},           {"*", ".hidden", 1},
    {"*", ".", 1},            {"?", "a", 1},          {"?", "", 0},
    {"a?", "a", 0},           {"a?", "ab", 1},        {"a?", "abc", 0},
    {"*.txt", "a.txt", 1},    {"*.txt", "a.txtx", 0}, {"*.txt", ".txt", 1},
    {"*.TXT", "a.txt", 0},    {"a*b*c", "aXbYc", 1},  {"a*b*c", "aXbYcZ", 0},
    {"a*b*c", "abbbc", 1},    {"**", "x", 1},         {"*?", "", 0},
    {"[ab]", "a", 0},         {"[ab]", "[ab]", 1},    {"a\\*", "a\\x", 1},
    {"exact", "exact", 1},    {"exact", "exac", 0},   {"*a*a*a*b", "aaaaaaaaaaaaab", 1},
};

class MatchNameTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchNameTable, MatchesAsTheRowSays) {
  const MatchCase& row = GetParam();
  EXPECT_EQ(MatchName(row.pattern, row.name), row.matches) << row.pattern << " vs " << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, MatchNameTable, ::testing::ValuesIn(kCases));

TEST(HasWildcard, FindsEitherWildcard) {
  EXPECT_EQ(HasWildcard("plain.txt"), 0);
  EXPECT_EQ(HasWildcard("a*"), 1);
  EXPECT_EQ(HasWildcard("?"), 1);
  // An empty string holds no wildcard.
  EXPECT_EQ(HasWildcard(""), 0);
}

}  // namespace
