/*
 * Fills a DirectoryLook with a pair's names, their entry patterns and the first search result. A
 * refused destination ends the look early, with no finder made.
 */
#include "driver/directory_look.h"

#include <cstdio>
#include <cstring>

#include "platform/link_policy.h"

void AppendAll(char* out, const char* name) {
  const size_t length = strlen(name);
  memcpy(out, name, length);
  const bool ended = length == 0 || DirectoryPartLength(name) == length;
  // The counts include the terminator: "C:" becomes "C:*" with 2 bytes, while "dir" takes 3, for
  // separator, star and terminator.
  memcpy(out + length, ended ? "*" : ACLGRAFT_SEP_STR "*", ended ? 2 : 3);
}

void LookIntoDirectory(DirectoryLook* look, const char* srcName, const char* dstName) {
  snprintf(look->srcName, sizeof look->srcName, "%s", srcName);
  snprintf(look->dstName, sizeof look->dstName, "%s", dstName);
  // Nothing is written through a link: not below it, not onto it.
  if (RefusesDestination(dstName)) {
    look->refused = 1;
    return;
  }
  AppendAll(look->subSrc, srcName);
  AppendAll(look->subDst, dstName);
  look->finder.reset(new FileFinder);
  look->found = look->finder->First(look->subSrc, look->first, MAX_PATH);
  // Read straight after First, before another call can replace it.
  look->code = GetLastError();
}
