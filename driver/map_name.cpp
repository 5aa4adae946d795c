#include "driver/map_name.h"

#include <cstring>

#include "platform/path_parts.h"
#include "platform/platform.h"

namespace {

enum MapResult { kMapped, kMismatch, kPastName };

// The mapped name, and the rule for its end.
struct MappedName {
  std::string* out;

  void Put(char c) { out->push_back(c); }
  int Finish(MapResult result, bool wildcardAsked) {
    // A wildcard that yields an empty last component names the directory
    // above the match, which no source match named.
    if (result == kMapped && wildcardAsked && DirectoryPartLength(out->data(), out->size()) == out->size()) {
      result = kPastName;
    }
    if (result != kMapped) {
      SetLastError(result == kMismatch ? ERROR_INVALID_NAME : ERROR_BAD_PATHNAME);
      return 0;
    }
    return 1;
  }
};

}  // namespace

int MapName(const char* srcPattern, const char* srcName, const char* dstPattern,
            std::string* out) {
  // '*' and '?' are wildcards only in a pattern's last component.
  const char* srcWild = srcPattern + DirectoryPartLength(srcPattern);
  const char* dstWild = dstPattern + DirectoryPartLength(dstPattern);
  const char* p = srcPattern;
  const char* s = srcName;
  const char* d = dstPattern;
  out->clear();
  MappedName o = {out};
  // p and s move together. s never passes the name's terminator: a mapping
  // that would take it further is refused, once the patterns have said
  // whether they match at all.
  bool pastName = false;
  auto advance = [&p, &s, &pastName]() {
    ++p;
    if (*s != '\0') {
      ++s;
    } else {
      pastName = true;
    }
  };
  auto wild = [](const char* at, const char* from, char c) { return at >= from && *at == c; };
  const auto result = [&pastName](bool matched) {
    return !matched ? kMismatch : pastName ? kPastName : kMapped;
  };
  bool asked = false;  // whether a wildcard of dstPattern took part of the name
  while (!wild(d, dstWild, '*')) {
    if (*d == '\0') return o.Finish(result(true), asked);
    if (wild(d, dstWild, '?')) {
      while (!wild(p, srcWild, '?')) {
        if (*p == '\0') return o.Finish(kMismatch, true);
        advance();
      }
      asked = true;
      if (*s == '\0') pastName = true;
      o.Put(*s != '\0' ? *s : '?');
      advance();
    } else {
      o.Put(*d);
    }
    ++d;
  }
  while (!wild(p, srcWild, '*')) {
    if (*p == '\0') return o.Finish(kMismatch, true);
    advance();
  }
  for (; *s != '\0'; ++s) o.Put(*s);
  return o.Finish(result(true), true);
}
