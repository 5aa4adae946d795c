#include "driver/map_name.h"

#include "platform/platform.h"

namespace {

// Writes into out up to limit characters; past that it only counts, so
// that the cursors still decide between a mismatch and a name too long.
struct BoundedOut {
  char* out;
  int limit;
  int length;

  void Put(char c) {
    if (length < limit) out[length] = c;
    ++length;
  }
  int Finish(int result) {
    out[length < limit ? length : limit] = '\0';
    if (!result) {
      SetLastError(ERROR_INVALID_NAME);
      return 0;
    }
    if (length > limit) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    return 1;
  }
};

}  // namespace

int MapName(const char* srcPattern, const char* srcName, const char* dstPattern, char* out) {
  return MapNameWithin(srcPattern, srcName, dstPattern, out, MAX_PATH);
}

int MapNameWithin(const char* srcPattern, const char* srcName, const char* dstPattern, char* out,
                  int limit) {
  const char* p = srcPattern;
  const char* s = srcName;
  const char* d = dstPattern;
  BoundedOut o = {out, limit, 0};
  // p and s move together; s stops at the name's terminator and then stands
  // for an empty rest, so it never reads past the name.
  auto advance = [&p, &s]() {
    ++p;
    if (*s != '\0') ++s;
  };
  while (*d != '*') {
    if (*d == '\0') return o.Finish(1);
    if (*d == '?') {
      while (*p != '?') {
        if (*p == '\0') return o.Finish(0);
        advance();
      }
      if (*s != '\0') o.Put(*s);
      advance();
      ++d;
    } else {
      o.Put(*d);
      ++d;
    }
  }
  while (*p != '*') {
    if (*p == '\0') return o.Finish(0);
    advance();
  }
  for (; *s != '\0'; ++s) o.Put(*s);
  return o.Finish(1);
}
