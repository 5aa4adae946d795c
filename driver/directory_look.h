// The walk's first look into a directory pair: is the destination a link,
// and what is the first entry of the source? The look's search is the
// descent's listing.
#ifndef ACLGRAFT_DRIVER_DIRECTORY_LOOK_H
#define ACLGRAFT_DRIVER_DIRECTORY_LOOK_H

#include <memory>

#include "driver/run_options.h"
#include "finder/file_finder.h"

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
};

// Makes the look for the pair (the names must fit a PathBuffer).
void LookIntoDirectory(DirectoryLook* look, const char* srcName, const char* dstName);

// name's entries: name, a separator unless name already ends with one (or
// is a bare drive, "C:"), and '*'.
void AppendAll(char* out, const char* name);

#endif
