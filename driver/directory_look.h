// The walk's first look into a directory pair (is the destination a link,
// and what are the first entries of the source?) and a listing read ahead of
// the walk. Under -j the look is made ahead, on another thread, so that the
// walk finds it done and its listing begun.
#ifndef ACLGRAFT_DRIVER_DIRECTORY_LOOK_H
#define ACLGRAFT_DRIVER_DIRECTORY_LOOK_H

#include <deque>
#include <memory>
#include <string>

#include "driver/parallel_walk.h"
#include "driver/run_options.h"
#include "finder/file_finder.h"

struct DirectoryLook;

// An entry of a listing read ahead, and the look into it when it is a
// directory pair looked into ahead.
struct Upcoming {
  enum Kind { kEntry, kTooLong, kEnd } kind = kEntry;
  PathBuffer srcName;
  DWORD attributes = 0;
  DWORD reparseTag = 0;
  std::string tooLong;  // the directory part and name of one too long to join
  DWORD endCode = 0;    // how the listing ended
  std::unique_ptr<DirectoryLook> look;
  ParallelWalk::Task* task = nullptr;

  Upcoming();
  ~Upcoming();
  Upcoming(Upcoming&&) noexcept;
};

// Where a listing read ahead stands: the entries still to come, and the
// entry its search gave last (got: 1 for a name, 0 for one too long).
struct ListingAhead {
  std::deque<Upcoming> upcoming;
  int got = 0;
  PathBuffer current;
  bool over = false;
};

// Reads the open search on until ahead holds count entries or the listing
// ended (an entry of kind kEnd, with the code it ended with).
void ReadAhead(FileFinder& finder, ListingAhead* ahead, size_t count);

struct DirectoryLook {
  PathBuffer srcName;  // the pair
  PathBuffer dstName;
  PathBuffer subSrc;  // the patterns of their entries
  PathBuffer subDst;
  int refused = 0;  // the destination is a link: nothing below it is visited
  std::unique_ptr<FileFinder> finder;  // the search of subSrc, First called
  int found = 0;                       // what First gave, and its code
  DWORD code = 0;
  PathBuffer first;  // the first entry's full name
  ListingAhead ahead;  // when the look read on: the listing from there
  bool readAhead = false;
};

// Makes the look for the pair (the names must fit a PathBuffer) and, given
// a count, reads its listing on that far.
void LookIntoDirectory(DirectoryLook* look, const char* srcName, const char* dstName,
                       size_t readAhead = 0);

// name's entries: name, a separator unless name already ends with one (or
// is a bare drive, "C:"), and '*'.
void AppendAll(char* out, const char* name);

#endif
