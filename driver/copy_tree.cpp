#include "driver/copy_tree.h"

#include <cstring>

#include "driver/copy_one.h"
#include "driver/directory_look.h"
#include "driver/long_run.h"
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

// A search that failed because what it names is not there: the pattern's
// directory, or a name that no entry can have.
int IsMissing(DWORD code) {
  return IsEmptyListing(code) || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
}

int ListAndCopy(WalkState& walk, FileFinder& finder, int got, char* srcName,
                const char* srcPattern, const char* dstPattern);

// Descends into the directory pair the look was made for; 1 to go on, 0 to
// stop the walk.
int CopyDirectoryContents(WalkState& walk, DirectoryLook& look) {
  // The look into the directory (is anything there?) is its listing: when
  // it found an entry, the walk goes on from there. A first entry too long
  // to name still leaves the search open: the descent reports that entry
  // and goes on with the rest.
  if (look.found || look.finder->NameTooLong()) {
    return ListAndCopy(walk, *look.finder, look.found, look.first, look.subSrc, look.subDst);
  }
  PairResult line;
  if (!DescentFailure(look.code, look.subSrc, &line)) return 1;
  Report(walk, line);
  return RunOptions.continueOnError;
}

// The directory pair: what lies below it first, then its own pair.
int CopyDirectory(WalkState& walk, DirectoryLook& look, DWORD attributes) {
  if (look.refused) {
    Report(walk, LinkRefusal(look.dstName));
    return RunOptions.continueOnError;
  }
  if (!CopyDirectoryContents(walk, look)) return 0;
  return CopyOne(walk, look.srcName, attributes, look.dstName);
}

// One listed entry; 1 to go on, 0 to stop the walk.
int CopyEntry(WalkState& walk, const char* srcPattern, const char* srcName, DWORD attributes,
              DWORD reparseTag, const char* dstPattern) {
  if (IsExcluded(srcPattern, srcName)) {
    ++walk.counts.passedOver;
    return 1;
  }
  PathBuffer dstName;
  PairResult failure;
  int goOn;
  if (!MapEntry(srcPattern, srcName, dstPattern, dstName, &failure, &goOn)) {
    Report(walk, failure);
    return goOn;
  }
  if (PassesOverSource(attributes, reparseTag)) {
    ++walk.counts.passedOver;
    return 1;
  }
  if (RunOptions.recurse && IsDirectoryAttr(attributes)) {
    DirectoryLook look;
    LookIntoDirectory(&look, srcName, dstName);
    return CopyDirectory(walk, look, attributes);
  }
  return CopyOne(walk, srcName, attributes, dstName);
}

// Handles every entry of the open search, from the one First or Next gave
// (got) on; 1 when the listing ended, 0 to stop the walk.
int ListAndCopy(WalkState& walk, FileFinder& finder, int got, char* srcName,
                const char* srcPattern, const char* dstPattern) {
  for (;;) {
    NoteEntry(walk, finder);
    if (got) {
      if (!CopyEntry(walk, srcPattern, srcName, finder.Attributes(), finder.ReparseTag(),
                     dstPattern)) {
        return 0;
      }
    } else {
      // The entry's full name is longer than MAX_PATH: that pair fails.
      Report(walk, ReadFailure(finder.DirPrefix(), finder.EntryName()));
      if (!RunOptions.continueOnError) return 0;
    }
    // An interrupt ends the walk between pairs, as a failure would.
    if (PendingInterrupt() != 0) return 0;
    got = finder.Next(srcName, MAX_PATH);
    if (!got) {
      if (finder.NameTooLong()) continue;
      walk.counts.passedOver += finder.TakePassedOver();
      if (GetLastError() == ERROR_NO_MORE_FILES) return 1;
      Report(walk, SearchFailure(srcPattern));  // the listing broke off
      return RunOptions.continueOnError;
    }
  }
}

}  // namespace

// "Cannot find file" when what the search names is not there; for any other
// reason (a refused or broken-off listing, a link met on the way, the
// program's own resources) the reading line with the system's text.
PairResult SearchFailure(const char* pattern) {
  if (IsMissing(GetLastError())) return CannotFind(pattern);
  return ReadFailure("", pattern);
}

int DescentFailure(DWORD code, const char* subSrc, PairResult* line) {
  if (IsEmptyListing(code)) return 0;
  SetLastError(code);
  // ERROR_FILENAME_EXCED_RANGE: the directory's own name leaves no room for
  // the search's pattern.
  *line = code == ERROR_FILENAME_EXCED_RANGE ? ReadFailure("", subSrc) : SearchFailure(subSrc);
  return 1;
}

int MapEntry(const char* srcPattern, const char* srcName, const char* dstPattern, char* dstName,
             PairResult* line, int* goOn) {
  if (MapName(srcPattern, srcName, dstPattern, dstName)) return 1;
  *goOn = RunOptions.continueOnError;
  if (GetLastError() == ERROR_FILENAME_EXCED_RANGE) {
    // The source is fine; the destination it maps to cannot be named.
    char whole[kWholeNameLimit + 1];
    MapNameWithin(srcPattern, srcName, dstPattern, whole, kWholeNameLimit);
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    *line = WriteFailure(whole);
  } else if (GetLastError() == ERROR_BAD_PATHNAME) {
    // The mapping would reach past the matched name, or name the directory
    // above the match: nothing that the source named is there.
    *line = WriteFailure(dstName);
  } else {
    *line = WildcardMismatch(srcPattern, dstPattern);
    *goOn = 0;
  }
  return 0;
}

int CopyTree(WalkState& walk, const char* srcPattern, const char* dstPattern) {
  FileFinder finder;
  PathBuffer srcName;
  const int got = finder.First(srcPattern, srcName, MAX_PATH);
  if (!got && !finder.NameTooLong()) {
    Report(walk, SearchFailure(srcPattern));
    return RunOptions.continueOnError;
  }
  return ListAndCopy(walk, finder, got, srcName, srcPattern, dstPattern);
}
