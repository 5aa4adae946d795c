#include "platform/name_match.h"

namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int Match(const char* pattern, const char* name, bool ignoreCase) {
  // Greedy scan with one back-track point: the last '*' seen and the name
  // position it has swallowed up to. Linear in practice, quadratic at worst.
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      starP = ++pattern;
      starN = name;
    } else if (*pattern == '?' || *pattern == *name ||
               (ignoreCase && Fold(*pattern) == Fold(*name))) {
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

int MatchName(const char* pattern, const char* name) { return Match(pattern, name, false); }

int MatchNameIgnoringCase(const char* pattern, const char* name) {
  return Match(pattern, name, true);
}

int HasWildcard(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '*' || *text == '?') return 1;
  }
  return 0;
}
