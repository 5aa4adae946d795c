#include "driver/copy_tree.h"

#include <cstring>

#include "driver/copy_one.h"
#include "driver/map_name.h"
#include "driver/parallel_walk.h"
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
void ReportSearchFailure(WalkState& walk, const char* pattern) {
  if (IsResourceFailure(GetLastError())) {
    ReportReadFailure(walk, "", pattern);
  } else {
    ReportCannotFind(walk, pattern);
  }
}

int ListAndCopy(WalkState& walk, FileFinder& finder, int got, char* srcName,
                const char* srcPattern, const char* dstPattern);

// name's entries: name, a separator unless name already ends with one (or is
// a bare drive, "C:"), and '*'.
void AppendAll(char* out, const char* name) {
  const size_t length = strlen(name);
  memcpy(out, name, length);
  const bool ended = length == 0 || DirectoryPartLength(name) == length;
  memcpy(out + length, ended ? "*" : ACLGRAFT_SEP_STR "*", ended ? 2 : 3);
}

// Descends into the directory pair; 1 to go on, 0 to stop the walk.
int CopyDirectoryContents(WalkState& walk, const char* srcName, const char* dstName) {
  PathBuffer subSrc;
  PathBuffer subDst;
  PathBuffer name;
  AppendAll(subSrc, srcName);
  AppendAll(subDst, dstName);
  // The look into the directory (is anything there?) is its listing: when
  // it finds an entry, the walk goes on from there.
  FileFinder finder;
  const int found = finder.First(subSrc, name, MAX_PATH);
  // A first entry too long to name still leaves the search open: the
  // descent reports that entry and goes on with the rest.
  if (found || finder.NameTooLong()) return ListAndCopy(walk, finder, found, name, subSrc, subDst);
  const DWORD code = GetLastError();
  if (IsEmptyListing(code)) return 1;
  if (code == ERROR_FILENAME_EXCED_RANGE) {
    // The directory's own name leaves no room for the search's pattern.
    ReportReadFailure(walk, "", subSrc);
  } else {
    ReportSearchFailure(walk, subSrc);
  }
  return RunOptions.continueOnError;
}

// The directory pair under -j: what lies below it is queued as a group that
// the directory's own pair waits for.
int CopyDirectory(WalkState& walk, const char* srcName, DWORD attributes, const char* dstName) {
  if (walk.parallel == nullptr) {
    if (!CopyDirectoryContents(walk, srcName, dstName)) return 0;
    return CopyOne(walk, srcName, attributes, dstName);
  }
  walk.parallel->BeginDirectory();
  if (!CopyDirectoryContents(walk, srcName, dstName)) {
    walk.parallel->AbandonDirectory();
    return 0;
  }
  walk.parallel->EndDirectory(srcName, attributes, dstName);
  return 1;
}

// Handles the finder's current entry; 1 to go on, 0 to stop the walk.
int CopyEntry(WalkState& walk, const FileFinder& finder, const char* srcPattern,
              const char* srcName, const char* dstPattern) {
  PathBuffer dstName;
  if (!MapName(srcPattern, srcName, dstPattern, dstName)) {
    if (GetLastError() == ERROR_FILENAME_EXCED_RANGE) {
      // The source is fine; the destination it maps to cannot be named.
      char whole[kWholeNameLimit + 1];
      MapNameWithin(srcPattern, srcName, dstPattern, whole, kWholeNameLimit);
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      ReportWriteFailure(walk, whole);
      return RunOptions.continueOnError;
    }
    if (GetLastError() == ERROR_BAD_PATHNAME) {
      // The mapping would reach past the matched name, or name the
      // directory above the match: nothing that the source named is there.
      ReportWriteFailure(walk, dstName);
      return RunOptions.continueOnError;
    }
    ReportWildcardMismatch(walk, srcPattern, dstPattern);
    return 0;
  }
  const DWORD attributes = finder.Attributes();
  if (PassesOverSource(attributes, finder.ReparseTag())) return 1;
  if (RunOptions.recurse && IsDirectoryAttr(attributes)) {
    // Nothing is written through a link: not below it, not onto it.
    if (RefusesDestination(dstName)) return RefuseLink(walk, dstName);
    return CopyDirectory(walk, srcName, attributes, dstName);
  }
  return CopyOne(walk, srcName, attributes, dstName);
}

// Handles every entry of the open search, from the one First or Next gave
// (got) on; 1 when the listing ended, 0 to stop the walk.
int ListAndCopy(WalkState& walk, FileFinder& finder, int got, char* srcName,
                const char* srcPattern, const char* dstPattern) {
  for (;;) {
    if (got) {
      if (!CopyEntry(walk, finder, srcPattern, srcName, dstPattern)) return 0;
    } else {
      // The entry's full name is longer than MAX_PATH: that pair fails.
      ReportReadFailure(walk, finder.DirPrefix(), finder.EntryName());
      if (!RunOptions.continueOnError) return 0;
    }
    // An interrupt ends the walk between pairs, as a failure would; under
    // -j so does a failure met by a pair already queued.
    if (PendingInterrupt() != 0) return 0;
    if (walk.parallel != nullptr && walk.parallel->Stopped()) return 0;
    got = finder.Next(srcName, MAX_PATH);
    if (!got) {
      if (finder.NameTooLong()) continue;
      if (GetLastError() == ERROR_NO_MORE_FILES) return 1;
      ReportSearchFailure(walk, srcPattern);  // the listing broke off
      return RunOptions.continueOnError;
    }
  }
}

}  // namespace

int CopyTree(WalkState& walk, const char* srcPattern, const char* dstPattern) {
  FileFinder finder;
  PathBuffer srcName;
  const int got = finder.First(srcPattern, srcName, MAX_PATH);
  if (!got && !finder.NameTooLong()) {
    ReportSearchFailure(walk, srcPattern);
    return RunOptions.continueOnError;
  }
  return ListAndCopy(walk, finder, got, srcName, srcPattern, dstPattern);
}
