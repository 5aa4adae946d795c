// The Windows layer's conversions between the program's UTF-8 and UTF-16:
// lossless both ways, a lone surrogate (which an NTFS name may hold) as its
// own three bytes, and every other byte string that is no such text refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/name_match.h"
#include "platform/win/win_places.h"

extern "C" WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR);

namespace {

TEST(WinText, RoundTripsEveryUnitSequence) {
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the test needs the UTF-8 manifest";
  const struct {
    std::wstring wide;
    std::string bytes;
  } cases[] = {
      {L"plain.txt", "plain.txt"},
      {L"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
      {L"\u540d\u524d", "\xe5\x90\x8d\xe5\x89\x8d"},
      {L"\U0001F600.txt", "\xf0\x9f\x98\x80.txt"},
      {std::wstring(1, wchar_t(0xD800)) + L"x", "\xed\xa0\x80x"},   // a lone high surrogate
      {L"x" + std::wstring(1, wchar_t(0xDFFF)), "x\xed\xbf\xbf"},   // a lone low one
      {std::wstring(1, wchar_t(0xDC00)) + std::wstring(1, wchar_t(0xD800)),
       "\xed\xb0\x80\xed\xa0\x80"},  // low before high: two lone ones
  };
  for (const auto& row : cases) {
    std::string narrow;
    ASSERT_TRUE(NarrowText(row.wide.data(), row.wide.size(), &narrow)) << row.bytes;
    EXPECT_EQ(narrow, row.bytes);
    std::wstring wide;
    ASSERT_TRUE(WideText(row.bytes.data(), row.bytes.size(), &wide)) << row.bytes;
    EXPECT_EQ(wide, row.wide) << row.bytes;
  }
}

TEST(WinText, RefusesWhatIsNoOneSpelling) {
  const std::string refused[] = {
      "\xed\xa0\xbd\xed\xb8\x80",  // a pair as two three-byte forms: it has four bytes
      "\xc0\xaf",                  // an overlong '/'
      "\xe0\x80\xaf",              // another
      "\xf4\x90\x80\x80",          // above U+10FFFF
      "\xe5\x90",                  // cut short
      "\x80x",                     // a continuation byte alone
      "\xff",
  };
  for (const std::string& bytes : refused) {
    std::wstring wide;
    SetLastError(0);
    EXPECT_FALSE(WideText(bytes.data(), bytes.size(), &wide)) << bytes.size();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
}

wchar_t Upper(wchar_t c) { return RtlUpcaseUnicodeChar(c); }

// The program's own rule over UTF-16 names, with the system's upper-case
// table: '?' is exactly one unit, never none.
TEST(WinMatch, DecidesByTheProgramsOwnRule) {
  const struct {
    const wchar_t* pattern;
    const wchar_t* name;
    int matches;
  } cases[] = {
      {L"data?.csv", L"data1.csv", 1},  {L"data?.csv", L"data.csv", 0},
      {L"data?.csv", L"data..csv", 1},  {L"t?", L"t", 0},
      {L"*.TXT", L"a.txt", 1},          {L"\u00c9T\u00c9", L"\u00e9t\u00e9", 1},
      {L"*.txt", L"a.txtx", 0},         {L"a*b*c", L"a-b-b-c", 1},
      {L"????????.???", L"averylongname.txt", 0},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(MatchWideName(row.pattern, row.name, Upper), row.matches)
        << static_cast<int>(row.pattern[0]);
  }
}

}  // namespace
