#include "driver/copy_tree.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "driver/copy_one.h"
#include "driver/directory_look.h"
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

// A search that failed because what it names is not there: the pattern's
// directory, or a name that no entry can have.
int IsMissing(DWORD code) {
  return IsEmptyListing(code) || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
}

// The line for a search of pattern that failed with the last-error code:
// "Cannot find file" when what it names is not there; for any other reason
// (a refused or broken-off listing, the program's own resources) the
// reading line with the system's text.
void ReportSearchFailure(WalkState& walk, const char* pattern) {
  if (IsMissing(GetLastError())) {
    ReportCannotFind(walk, pattern);
  } else {
    ReportReadFailure(walk, "", pattern);
  }
}

int ListAndCopy(WalkState& walk, FileFinder& finder, int got, char* srcName,
                const char* srcPattern, const char* dstPattern);
int ListAndCopyAhead(WalkState& walk, FileFinder& finder, ListingAhead* ahead,
                     const char* srcPattern, const char* dstPattern);

// Descends into the directory pair the look was made for; 1 to go on, 0 to
// stop the walk.
int CopyDirectoryContents(WalkState& walk, DirectoryLook& look) {
  // The look into the directory (is anything there?) is its listing: when
  // it found an entry, the walk goes on from there. A first entry too long
  // to name still leaves the search open: the descent reports that entry
  // and goes on with the rest.
  if (look.readAhead) {
    return ListAndCopyAhead(walk, *look.finder, &look.ahead, look.subSrc, look.subDst);
  }
  if (look.found || look.finder->NameTooLong()) {
    return ListAndCopy(walk, *look.finder, look.found, look.first, look.subSrc, look.subDst);
  }
  SetLastError(look.code);
  if (IsEmptyListing(look.code)) return 1;
  if (look.code == ERROR_FILENAME_EXCED_RANGE) {
    // The directory's own name leaves no room for the search's pattern.
    ReportReadFailure(walk, "", look.subSrc);
  } else {
    ReportSearchFailure(walk, look.subSrc);
  }
  return RunOptions.continueOnError;
}

// The directory pair: what lies below it first, then its own pair. Under -j
// what lies below is handed over as a group that its own pair waits for.
int CopyDirectory(WalkState& walk, DirectoryLook& look, DWORD attributes) {
  if (look.refused) return RefuseLink(walk, look.dstName);
  if (walk.parallel == nullptr) {
    if (!CopyDirectoryContents(walk, look)) return 0;
    return CopyOne(walk, look.srcName, attributes, look.dstName);
  }
  walk.parallel->BeginDirectory();
  if (!CopyDirectoryContents(walk, look)) {
    walk.parallel->AbandonDirectory();
    return 0;
  }
  walk.parallel->EndDirectory(look.srcName, attributes, look.dstName);
  return 1;
}

// The destination of srcName; 1 with it in dstName, or 0 with the pair
// reported and *result what the walk does next.
int MapEntry(WalkState& walk, const char* srcPattern, const char* srcName,
             const char* dstPattern, char* dstName, int* result) {
  if (MapName(srcPattern, srcName, dstPattern, dstName)) return 1;
  *result = RunOptions.continueOnError;
  if (GetLastError() == ERROR_FILENAME_EXCED_RANGE) {
    // The source is fine; the destination it maps to cannot be named.
    char whole[kWholeNameLimit + 1];
    MapNameWithin(srcPattern, srcName, dstPattern, whole, kWholeNameLimit);
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    ReportWriteFailure(walk, whole);
  } else if (GetLastError() == ERROR_BAD_PATHNAME) {
    // The mapping would reach past the matched name, or name the directory
    // above the match: nothing that the source named is there.
    ReportWriteFailure(walk, dstName);
  } else {
    ReportWildcardMismatch(walk, srcPattern, dstPattern);
    *result = 0;
  }
  return 0;
}

// One listed entry; 1 to go on, 0 to stop the walk. look: the directory
// pair's look made ahead, or null.
int CopyEntry(WalkState& walk, const char* srcPattern, const char* srcName, DWORD attributes,
              DWORD reparseTag, const char* dstPattern, DirectoryLook* ahead) {
  PathBuffer dstName;
  int result;
  if (!MapEntry(walk, srcPattern, srcName, dstPattern, dstName, &result)) return result;
  if (PassesOverSource(attributes, reparseTag)) return 1;
  if (RunOptions.recurse && IsDirectoryAttr(attributes)) {
    if (ahead != nullptr) return CopyDirectory(walk, *ahead, attributes);
    DirectoryLook look;
    LookIntoDirectory(&look, srcName, dstName);
    return CopyDirectory(walk, look, attributes);
  }
  return CopyOne(walk, srcName, attributes, dstName);
}

// Entries read ahead per directory, and of them the directory pairs looked
// into ahead: enough that the look is done when the walk gets there.
constexpr size_t kReadAhead = 32;
constexpr size_t kLooksAhead = 8;

// Under -j: a listing read ahead of the walk, whose directory pairs are
// looked into on other threads while the walk gets there.
class Listing {
 public:
  // From where First or Next left finder, or from a look that read on.
  Listing(ParallelWalk* parallel, FileFinder& finder, ListingAhead* ahead,
          const char* srcPattern, const char* dstPattern)
      : parallel_(parallel), finder_(finder), ahead_(*ahead), srcPattern_(srcPattern),
        dstPattern_(dstPattern) {}
  ~Listing() {
    for (Upcoming& entry : ahead_.upcoming) Drop(entry);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // The next entry, read ahead as far as allowed.
  Upcoming& Next() {
    if (started_) {
      Drop(ahead_.upcoming.front());
      ahead_.upcoming.pop_front();
    }
    started_ = true;
    ReadAhead(finder_, &ahead_, kReadAhead);
    LookAhead();
    return ahead_.upcoming.front();
  }

 private:
  void Drop(Upcoming& entry) {
    if (entry.task != nullptr) parallel_->Drop(entry.task);
    entry.task = nullptr;
  }

  void LookAhead() {
    size_t looks = 0;
    for (Upcoming& entry : ahead_.upcoming) {
      if (looks == kLooksAhead) return;
      if (entry.kind != Upcoming::kEntry || !RunOptions.recurse ||
          !IsDirectoryAttr(entry.attributes) ||
          PassesOverSource(entry.attributes, entry.reparseTag)) {
        continue;
      }
      ++looks;
      if (entry.look != nullptr) continue;
      PathBuffer dstName;
      if (!MapName(srcPattern_, entry.srcName, dstPattern_, dstName)) continue;
      std::unique_ptr<DirectoryLook> look(new DirectoryLook);
      DirectoryLook* into = look.get();
      const std::string src = entry.srcName;
      const std::string dst = dstName;
      entry.task = parallel_->Request(
          [into, src, dst] { LookIntoDirectory(into, src.c_str(), dst.c_str(), kReadAhead); });
      if (entry.task == nullptr) return;  // as many looks are out as allowed
      entry.look = std::move(look);
    }
  }

  ParallelWalk* parallel_;
  FileFinder& finder_;
  ListingAhead& ahead_;
  const char* srcPattern_;
  const char* dstPattern_;
  bool started_ = false;
};

// ListAndCopy under -j: the listing is read ahead, and the directory pairs
// in it are looked into on other threads while the walk gets there.
int ListAndCopyAhead(WalkState& walk, FileFinder& finder, ListingAhead* ahead,
                     const char* srcPattern, const char* dstPattern) {
  Listing listing(walk.parallel, finder, ahead, srcPattern, dstPattern);
  for (;;) {
    Upcoming& entry = listing.Next();
    if (entry.kind == Upcoming::kEnd) {
      if (entry.endCode == ERROR_NO_MORE_FILES) return 1;
      SetLastError(entry.endCode);
      ReportSearchFailure(walk, srcPattern);  // the listing broke off
      return RunOptions.continueOnError;
    }
    if (entry.kind == Upcoming::kEntry) {
      if (entry.task != nullptr) walk.parallel->Await(entry.task);
      if (!CopyEntry(walk, srcPattern, entry.srcName, entry.attributes, entry.reparseTag,
                     dstPattern, entry.look.get())) {
        return 0;
      }
    } else {
      // The entry's full name is longer than MAX_PATH: that pair fails.
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      ReportReadFailure(walk, "", entry.tooLong.c_str());
      if (!RunOptions.continueOnError) return 0;
    }
    // An interrupt ends the walk between pairs, as a failure would; so does
    // a failure met by a pair already handed over.
    if (PendingInterrupt() != 0 || walk.parallel->Stopped()) return 0;
  }
}

// Handles every entry of the open search, from the one First or Next gave
// (got) on; 1 when the listing ended, 0 to stop the walk.
int ListAndCopy(WalkState& walk, FileFinder& finder, int got, char* srcName,
                const char* srcPattern, const char* dstPattern) {
  if (walk.parallel != nullptr) {
    ListingAhead ahead;
    ahead.got = got;
    memcpy(ahead.current, srcName, sizeof ahead.current);
    return ListAndCopyAhead(walk, finder, &ahead, srcPattern, dstPattern);
  }
  for (;;) {
    if (got) {
      if (!CopyEntry(walk, srcPattern, srcName, finder.Attributes(), finder.ReparseTag(),
                     dstPattern, nullptr)) {
        return 0;
      }
    } else {
      // The entry's full name is longer than MAX_PATH: that pair fails.
      ReportReadFailure(walk, finder.DirPrefix(), finder.EntryName());
      if (!RunOptions.continueOnError) return 0;
    }
    // An interrupt ends the walk between pairs, as a failure would.
    if (PendingInterrupt() != 0) return 0;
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
