#include "driver/directory_look.h"

#include <cstdio>
#include <cstring>

#include "platform/link_policy.h"

Upcoming::Upcoming() = default;
Upcoming::~Upcoming() = default;
Upcoming::Upcoming(Upcoming&&) noexcept = default;

void AppendAll(char* out, const char* name) {
  const size_t length = strlen(name);
  memcpy(out, name, length);
  const bool ended = length == 0 || DirectoryPartLength(name) == length;
  memcpy(out + length, ended ? "*" : ACLGRAFT_SEP_STR "*", ended ? 2 : 3);
}

void ReadAhead(FileFinder& finder, ListingAhead* ahead, size_t count) {
  while (!ahead->over && ahead->upcoming.size() < count) {
    ahead->upcoming.emplace_back();
    Upcoming& entry = ahead->upcoming.back();
    if (ahead->got) {
      memcpy(entry.srcName, ahead->current, sizeof entry.srcName);
      entry.attributes = finder.Attributes();
      entry.reparseTag = finder.ReparseTag();
    } else {
      entry.kind = Upcoming::kTooLong;
      entry.tooLong = std::string(finder.DirPrefix()) + finder.EntryName();
    }
    ahead->got = finder.Next(ahead->current, MAX_PATH);
    if (!ahead->got && !finder.NameTooLong()) {
      ahead->over = true;
      ahead->upcoming.emplace_back();
      ahead->upcoming.back().kind = Upcoming::kEnd;
      ahead->upcoming.back().endCode = GetLastError();
    }
  }
}

void LookIntoDirectory(DirectoryLook* look, const char* srcName, const char* dstName,
                       size_t readAhead) {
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
  look->code = GetLastError();
  if (readAhead == 0 || (!look->found && !look->finder->NameTooLong())) return;
  look->ahead.got = look->found;
  memcpy(look->ahead.current, look->first, sizeof look->first);
  ReadAhead(*look->finder, &look->ahead, readAhead);
  look->readAhead = true;
}
