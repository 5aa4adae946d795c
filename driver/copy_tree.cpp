#include "driver/copy_tree.h"

#include <cstring>

#include "driver/copy_one.h"
#include "driver/map_name.h"
#include "driver/run_options.h"
#include "finder/file_finder.h"
#include "platform/link_policy.h"

namespace {

// A search that ends with one of these found nothing to copy; any other
// code means the platform refused or broke off the listing.
int IsEmptyListing(DWORD code) {
  return code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND;
}

// A search that failed for want of the program's own resources (memory,
// descriptors) says nothing about the tree.
int IsResourceFailure(DWORD code) {
  return code == ERROR_TOO_MANY_OPEN_FILES || code == ERROR_NOT_ENOUGH_MEMORY ||
         code == ERROR_OUTOFMEMORY || code == ERROR_NO_SYSTEM_RESOURCES;
}

// The line for a search of pattern that failed with the last-error code:
// the reading line with the system's text for a failure of the program's
// own, "Cannot find file" for what the tree answered.
void ReportSearchFailure(const char* pattern) {
  if (IsResourceFailure(GetLastError())) {
    ReportReadFailure("", pattern);
  } else {
    ReportCannotFind(pattern);
  }
}

// name's entries: name, a separator unless name already ends with one (or is
// a bare drive, "C:"), and '*'.
void AppendAll(char* out, const char* name) {
  const size_t length = strlen(name);
  memcpy(out, name, length);
  const bool ended = length == 0 || DirectoryPartLength(name) == length;
  memcpy(out + length, ended ? "*" : ACLGRAFT_SEP_STR "*", ended ? 2 : 3);
}

// Descends into the directory pair; 1 to go on, 0 to stop the walk.
int CopyDirectoryContents(const char* srcName, const char* dstName) {
  PathBuffer subSrc;
  PathBuffer subDst;
  PathBuffer probe;
  AppendAll(subSrc, srcName);
  AppendAll(subDst, dstName);
  FileFinder probeFinder;
  const int found = probeFinder.First(subSrc, probe, MAX_PATH);
  // A first entry too long to name still leaves the search open: the
  // descent reports that entry and goes on with the rest.
  if (found || probeFinder.NameTooLong()) {
    probeFinder.Close();
    return CopyTree(subSrc, subDst);
  }
  const DWORD code = GetLastError();
  if (IsEmptyListing(code)) return 1;
  if (code == ERROR_FILENAME_EXCED_RANGE) {
    // The directory's own name leaves no room for the search's pattern.
    ReportReadFailure("", subSrc);
  } else {
    ReportSearchFailure(subSrc);
  }
  return RunOptions.continueOnError;
}

// Handles the finder's current entry; 1 to go on, 0 to stop the walk.
int CopyEntry(const FileFinder& finder, const char* srcPattern, const char* srcName,
              const char* dstPattern) {
  PathBuffer dstName;
  if (!MapName(srcPattern, srcName, dstPattern, dstName)) {
    if (GetLastError() == ERROR_FILENAME_EXCED_RANGE) {
      // The source is fine; the destination it maps to cannot be named.
      char whole[kWholeNameLimit + 1];
      MapNameWithin(srcPattern, srcName, dstPattern, whole, kWholeNameLimit);
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      ReportWriteFailure(whole);
      return RunOptions.continueOnError;
    }
    if (GetLastError() == ERROR_BAD_PATHNAME) {
      // The mapping would reach past the matched name, or name the
      // directory above the match: nothing that the source named is there.
      ReportWriteFailure(dstName);
      return RunOptions.continueOnError;
    }
    ReportWildcardMismatch(srcPattern, dstPattern);
    return 0;
  }
  const DWORD attributes = finder.Attributes();
  if (PassesOverSource(attributes, finder.ReparseTag())) return 1;
  if (RunOptions.recurse && IsDirectoryAttr(attributes)) {
    // Nothing is written through a link: not below it, not onto it.
    if (RefusesDestination(dstName)) return RefuseLink(dstName);
    if (!CopyDirectoryContents(srcName, dstName)) return 0;
  }
  return CopyOne(srcName, attributes, dstName);
}

}  // namespace

int CopyTree(const char* srcPattern, const char* dstPattern) {
  FileFinder finder;
  PathBuffer srcName;
  int got = finder.First(srcPattern, srcName, MAX_PATH);
  if (!got && !finder.NameTooLong()) {
    ReportSearchFailure(srcPattern);
    return RunOptions.continueOnError;
  }
  for (;;) {
    if (got) {
      if (!CopyEntry(finder, srcPattern, srcName, dstPattern)) return 0;
    } else {
      // The entry's full name is longer than MAX_PATH: that pair fails.
      ReportReadFailure(finder.DirPrefix(), finder.EntryName());
      if (!RunOptions.continueOnError) return 0;
    }
    // An interrupt ends the walk between pairs, as a failure would.
    if (PendingInterrupt() != 0) return 0;
    got = finder.Next(srcName, MAX_PATH);
    if (!got) {
      if (finder.NameTooLong()) continue;
      if (GetLastError() == ERROR_NO_MORE_FILES) return 1;
      ReportSearchFailure(srcPattern);  // the listing broke off
      return RunOptions.continueOnError;
    }
  }
}
