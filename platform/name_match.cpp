#include "platform/name_match.h"

namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char Same(char c) { return c; }

template <typename Unit, typename Folder>
int Match(const Unit* pattern, const Unit* name, Folder fold) {
  // Greedy scan with one back-track point: the last '*' seen and the name
  // position it has swallowed up to. Linear in practice, quadratic at worst.
  const Unit* starP = nullptr;
  const Unit* starN = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      starP = ++pattern;
      starN = name;
    } else if (*pattern == '?' || *pattern == *name || fold(*pattern) == fold(*name)) {
      ++pattern;
      ++name;
    } else if (starP != nullptr) {
      pattern = starP;
      name = ++starN;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0' ? 1 : 0;
}

}  // namespace

int MatchName(const char* pattern, const char* name) { return Match(pattern, name, Same); }

int MatchNameIgnoringCase(const char* pattern, const char* name) {
  return Match(pattern, name, Fold);
}

int MatchWideName(const wchar_t* pattern, const wchar_t* name, wchar_t (*fold)(wchar_t)) {
  return Match(pattern, name, fold);
}

int HasWildcard(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '*' || *text == '?') return 1;
  }
  return 0;
}
