#include "driver/copy_tree.h"

#include <memory>
#include <new>
#include <vector>

#include "driver/copy_one.h"
#include "driver/long_run.h"
#include "driver/map_name.h"
#include "driver/run_options.h"
#include "finder/file_finder.h"
#include "platform/link_policy.h"
#include "platform/path_parts.h"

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

// One directory pair the walk stands in: its listing, and where its own
// names end in the walk's two names, which hold the entry under way. Below
// the operands every name continues its directory's, so a level keeps
// lengths, not names.
struct Level {
  FileFinder finder;
  size_t srcLength = 0;  // the directory's own names
  size_t dstLength = 0;
  size_t dstEntries = 0;  // with the separator its entries' names add
  DWORD attributes = 0;   // the directory's, as its parent listed it
};

// The plain walk: depth first, one level a directory, on the heap.
class PlainWalk {
 public:
  PlainWalk(WalkState& walk, const char* srcPattern, const char* dstPattern)
      : walk_(walk), srcPattern_(srcPattern), dstPattern_(dstPattern) {}

  int Run();
  // Out of memory: every level let go of, the stop reported at the entry
  // under way.
  void StopForMemory();

 private:
  enum Step { kNext, kDescended, kStop };

  Step GoOn(int goOn) const { return goOn ? kNext : kStop; }
  Step Entry();
  Step Descend(DWORD attributes);
  bool Ascend();
  std::string LevelPattern(const Level& level) const;

  WalkState& walk_;
  const char* srcPattern_;
  const char* dstPattern_;
  std::string src_;  // the entry under way
  std::string dst_;
  std::vector<std::unique_ptr<Level>> levels_;
  MemoryFailure memoryFailure_;  // its room kept: the line needs no memory
};

std::string PlainWalk::LevelPattern(const Level& level) const {
  if (levels_.size() == 1) return srcPattern_;
  return EntriesPattern(src_.substr(0, level.srcLength).c_str());
}

// The entry the deepest level's listing gave, in src_.
PlainWalk::Step PlainWalk::Entry() {
  Level& level = *levels_.back();
  NoteEntry(walk_, level.finder, src_);
  const DWORD attributes = level.finder.Attributes();
  // Below the operands every listing is of "dir/*": no entry there is an
  // operand's own.
  if (IsExcluded(levels_.size() == 1 ? srcPattern_ : "*", src_.c_str())) {
    ++walk_.counts.passedOver;
    return kNext;
  }
  if (levels_.size() == 1) {
    PairResult failure;
    int goOn;
    if (!MapEntry(srcPattern_, src_.c_str(), dstPattern_, &dst_, &failure, &goOn)) {
      Report(walk_, failure);
      return GoOn(goOn);
    }
  } else {
    dst_.resize(level.dstEntries);
    dst_ += level.finder.EntryName();
  }
  if (PassesOverSource(attributes, level.finder.ReparseTag())) {
    ++walk_.counts.passedOver;
    return kNext;
  }
  if (RunOptions.recurse && IsDirectoryAttr(attributes)) return Descend(attributes);
  return GoOn(CopyOne(walk_, src_.c_str(), attributes, dst_.c_str()));
}

// The directory pair in src_ and dst_: what lies below it first, then its
// own pair.
PlainWalk::Step PlainWalk::Descend(DWORD attributes) {
  // Nothing is written through a link: not below it, not onto it.
  if (RefusesDestination(dst_.c_str())) {
    Report(walk_, LinkRefusal(dst_.c_str()));
    return GoOn(RunOptions.continueOnError);
  }
  std::unique_ptr<Level> level(new Level);
  level->srcLength = src_.size();
  level->dstLength = dst_.size();
  level->attributes = attributes;
  const std::string pattern = EntriesPattern(src_.c_str());
  MakeEntriesPrefix(&dst_);
  level->dstEntries = dst_.size();
  // The look into the directory (is anything there?) is its listing: when
  // it found an entry, the walk goes on from there.
  if (level->finder.First(pattern.c_str(), &src_)) {
    levels_.push_back(std::move(level));
    return kDescended;
  }
  dst_.resize(level->dstLength);
  walk_.counts.passedOver += level->finder.TakePassedOver();
  PairResult line;
  if (DescentFailure(GetLastError(), pattern.c_str(), &line)) {
    Report(walk_, line);
    if (!RunOptions.continueOnError) return kStop;
  }
  return GoOn(CopyOne(walk_, src_.c_str(), attributes, dst_.c_str()));
}

// The deepest level's listing ended: the level is let go of, and the names
// are its directory's again. false at the operands' own level.
bool PlainWalk::Ascend() {
  if (levels_.size() == 1) return false;
  src_.resize(levels_.back()->srcLength);
  dst_.resize(levels_.back()->dstLength);
  levels_.pop_back();
  return true;
}

void PlainWalk::StopForMemory() {
  levels_.clear();
  memoryFailure_.Make(src_.empty() ? srcPattern_ : src_.c_str());
  memoryFailure_.Report(walk_);
}

int PlainWalk::Run() {
  levels_.emplace_back(new Level);
  if (!levels_.back()->finder.First(srcPattern_, &src_)) {
    Report(walk_, SearchFailure(srcPattern_));
    return RunOptions.continueOnError;
  }
  Step step = Entry();
  for (;;) {
    if (step == kStop) return 0;
    if (step == kDescended) {
      step = Entry();
      continue;
    }
    // An interrupt ends the walk between pairs, as a failure would.
    if (PendingInterrupt() != 0) return 0;
    Level& level = *levels_.back();
    if (level.finder.Next(&src_)) {
      step = Entry();
      continue;
    }
    walk_.counts.passedOver += level.finder.TakePassedOver();
    if (GetLastError() != ERROR_NO_MORE_FILES) {
      Report(walk_, SearchFailure(LevelPattern(level).c_str()));  // the listing broke off
      if (!RunOptions.continueOnError) return 0;
    }
    const DWORD attributes = level.attributes;
    if (!Ascend()) return 1;
    step = GoOn(CopyOne(walk_, src_.c_str(), attributes, dst_.c_str()));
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
  *line = SearchFailure(subSrc);
  return 1;
}

int MapEntry(const char* srcPattern, const char* srcName, const char* dstPattern,
             std::string* dstName, PairResult* line, int* goOn) {
  if (MapName(srcPattern, srcName, dstPattern, dstName)) return 1;
  *goOn = RunOptions.continueOnError;
  if (GetLastError() == ERROR_BAD_PATHNAME) {
    // The mapping would reach past the matched name, or name the directory
    // above the match: nothing that the source named is there.
    *line = WriteFailure(dstName->c_str());
  } else {
    *line = WildcardMismatch(srcPattern, dstPattern);
    *goOn = 0;
  }
  return 0;
}

bool EndsBeforeEntries(const char* name, size_t length) {
  return DirectoryPartLength(name, length) == length;
}

void MakeEntriesPrefix(std::string* name) {
  if (!EndsBeforeEntries(name->data(), name->size())) name->push_back(ACLGRAFT_SEP);
}

std::string EntriesPattern(const char* name) {
  std::string pattern = name;
  MakeEntriesPrefix(&pattern);
  pattern.push_back('*');
  return pattern;
}

int CopyTree(WalkState& walk, const char* srcPattern, const char* dstPattern) {
  // The walk's own bookkeeping grows with the depth and the names' lengths:
  // out of memory for it, the walk stops with the line of what it was at.
  PlainWalk plain(walk, srcPattern, dstPattern);
  try {
    return plain.Run();
  } catch (const std::bad_alloc&) {
    plain.StopForMemory();
    return 0;
  }
}
