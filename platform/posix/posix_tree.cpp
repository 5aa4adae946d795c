#include "platform/posix/posix_tree.h"

#include "platform/path_parts.h"
#include "platform/posix/posix_mode.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The directories held open by every thread of the walk together, and how
// many they may hold: half of what the process may open, so that the
// listings, the entries opened for a pair and the output keep their room.
std::atomic<long> heldDirectories{0};
std::atomic<long> heldBudget{512};
// The walk's threads besides the first: each may hold a few descriptors
// more than its held directories while it copies a pair.
std::atomic<long> walkThreads{0};
// Set before the walk starts them: pairs then take turns on a directory.
std::atomic<bool> walkHasThreads{false};
constexpr long kPerThreadReserve = 4;
// What a walk may open, and what each of its threads needs at least: the
// deepest directory of each of its two chains, the listings it stands in,
// the pair's directory and an entry opened for it. A thread past what the
// process may open is not let in (EnterWalkThread).
std::atomic<long> openLimit{1024};
constexpr long kPerThreadDescriptors = 8;
constexpr long kProcessDescriptors = 16;  // standard streams, the roots, the start

bool OverBudget() {
  return heldDirectories.load(std::memory_order_relaxed) +
             kPerThreadReserve * walkThreads.load(std::memory_order_relaxed) >=
         heldBudget.load(std::memory_order_relaxed);
}

}  // namespace

HeldDirectory::HeldDirectory(int fd, bool readable) : fd_(fd), readable_(readable) {
  heldDirectories.fetch_add(1, std::memory_order_relaxed);
}

bool HeldDirectory::Identify(dev_t* dev, ino_t* ino) {
  if (!identified_) {
    struct stat st;
    if (fstat(fd_, &st) != 0) return false;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    identified_ = true;
  }
  *dev = dev_;
  *ino = ino_;
  return true;
}

bool HeldDirectory::Is(dev_t dev, ino_t ino) {
  dev_t is;
  ino_t isIno;
  if (!Identify(&is, &isIno)) return false;
  if (is == dev && isIno == ino) return true;
  errno = ESTALE;
  return false;
}

namespace {

// The names of fd's entries that are, or may be, directories, sorted; a
// descriptor of its own, so that no listing's position moves. false when
// it cannot be listed.
bool ListSubdirectories(int fd, std::vector<std::string>* names) {
  const int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return false;
  alignas(uint64_t) char batch[8192];
  bool whole = true;
  for (;;) {
    const long got = syscall(SYS_getdents64, own, batch, sizeof batch);
    if (got < 0) whole = false;
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const LinuxDirent64* entry = reinterpret_cast<const LinuxDirent64*>(batch + at);
      at += entry->d_reclen;
      if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      names->emplace_back(entry->d_name);
    }
  }
  close(own);
  std::sort(names->begin(), names->end());
  return whole;
}

}  // namespace

bool HeldDirectory::MayHoldDirectory(const std::string& leaf) {
  std::lock_guard<std::mutex> lock(subdirectoriesLock_);
  if (!listed_) {
    const int saved = errno;
    unlisted_ = !readable_ || !ListSubdirectories(fd_, &subdirectories_);
    listed_ = true;
    errno = saved;
  }
  return unlisted_ || std::binary_search(subdirectories_.begin(), subdirectories_.end(), leaf);
}

HeldDirectory::~HeldDirectory() {
  const int saved = errno;
  close(fd_);
  heldDirectories.fetch_sub(1, std::memory_order_relaxed);
  errno = saved;
}

namespace {

// One level of a chain. Over the budget, a level is let go and reopened
// when it is needed again: it must then still be the same directory.
struct Level {
  std::string name;
  DirectoryRef dir;  // null while let go
  dev_t dev = 0;
  ino_t ino = 0;
  size_t end = 0;  // the length of the chain's text through this level's '/'
};

// An operand's directory part, opened once when the walk named it: shared
// by every thread of the walk, and left as it is until the walk ends.
struct Root {
  std::string prefix;  // "" (the current directory), or text ending in '/'
  DirectoryRef dir;    // null when it could not be opened
  // The destination's, or one that spells it: names below it may be written.
  bool written = false;
};

// A directory as the walk first found it by name: its parent's identity
// and its name there, kept as a 64-bit digest of them (two places that
// share one are as likely as a random pick among 2^64), so that a walk of
// many directories keeps some 32 bytes a directory.
uint64_t Mix(uint64_t x) {  // splitmix64's finalizer
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

uint64_t FoundPlace(dev_t dev, ino_t ino, const std::string& name) {
  uint64_t h = 0xCBF29CE484222325ULL;  // FNV-1a over the name
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  return Mix(h ^ Mix(static_cast<uint64_t>(ino) ^ Mix(static_cast<uint64_t>(dev))));
}

// What a place held: a digest of its device and inode, never 0.
uint64_t Found(dev_t dev, ino_t ino) {
  return Mix(static_cast<uint64_t>(ino) ^ Mix(static_cast<uint64_t>(dev) + 1)) | 1;
}

// Places and what each held, in open addressing: 16 bytes a slot, at most
// three quarters of them taken. A key of 0 marks a free slot (a place's digest is
// made odd where it is 0).
class FoundTable {
 public:
  // What place held, recorded first when it is new: true when it is found.
  bool TakeOrCompare(uint64_t place, uint64_t found) {
    if (place == 0) place = 1;
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    for (size_t at = place & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.place == place) return slot.found == found;
      if (slot.place == 0) {
        slot = {place, found};
        ++count_;
        return true;
      }
    }
  }
  void Clear() {
    std::vector<Slot>().swap(slots_);
    count_ = 0;
  }

 private:
  struct Slot {
    uint64_t place;
    uint64_t found;
  };
  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
    old.swap(slots_);
    count_ = 0;
    for (const Slot& slot : old) {
      if (slot.place != 0) TakeOrCompare(slot.place, slot.found);
    }
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

struct WalkRoots {
  std::vector<Root> roots;
  // The directory that was current when the walk named its operands:
  // relative names start there, wherever a thread stands since.
  DirectoryRef start;
  uint64_t generation = 0;  // which walk named them
  // On a walk with threads: what each directory opened by name was, in
  // shards of their own, so that threads opening directories seldom wait
  // on each other.
  struct FoundShard {
    std::mutex lock;
    FoundTable places;
  };
  static constexpr size_t kFoundShards = 64;
  FoundShard found[kFoundShards];

  void ForgetFound() {
    for (FoundShard& shard : found) shard.places.Clear();
  }
};

WalkRoots walkRoots;

// One thread's way down one operand's tree: the chain of directories it
// last walked, one descriptor a level.
struct Tree {
  std::string prefix;
  DirectoryRef root;  // the walk's, or opened by this thread when it had none
  bool written = false;  // its root's
  std::vector<Level> levels;
  // The prefix and each level's name and '/': the deepest directory's name
  // as the chain spells it, so that a name is matched against the chain by
  // one comparison of text however deep the chain is.
  std::string text;
  // The directory the chain was last walked to, and its text: the names of
  // one directory's entries come one after another.
  std::string lastDir;
  DirectoryRef last;
};

// What one thread holds. Two trees may share a root: a name goes to the
// one whose chain it continues, so that a walk that alternates between
// source and destination names keeps both chains.
struct ThreadTrees {
  uint64_t generation = 0;
  std::vector<Tree> trees;
  DirectoryRef entered;  // where this thread stands, when the layer moved it
  bool ownDirectory = true;  // whether moving it moves no other thread
  std::vector<std::string_view> parts;  // a name's components, while it is resolved
};

// The walk's first thread holds its own here; every other thread of the
// walk gets its own at EnterWalkThread. A plain pointer: a thread_local
// with a destructor is registered at its first use, which aborts the
// process when memory has run out.
ThreadTrees firstThreadTrees;
// What a thread is given when no memory is left for its own: it is never
// written, and every name resolved on it fails with ENOMEM.
ThreadTrees noTrees;
thread_local ThreadTrees* myTrees = nullptr;

ThreadTrees& Mine() { return myTrees != nullptr ? *myTrees : firstThreadTrees; }
#define mine Mine()

int StartFd() { return walkRoots.start != nullptr ? walkRoots.start->Fd() : AT_FDCWD; }

// This thread's trees for the walk that named its operands last.
std::vector<Tree>& MyTrees() {
  if (mine.generation != walkRoots.generation) {
    mine.trees.clear();
    for (const Root& root : walkRoots.roots) {
      Tree tree;
      tree.prefix = root.prefix;
      tree.root = root.dir;
      tree.written = root.written;
      mine.trees.push_back(std::move(tree));
    }
    mine.generation = walkRoots.generation;
  }
  return mine.trees;
}

// Opens name below at. Only a root is opened following links.
DirectoryRef OpenDirectory(int at, const char* name, bool follow) {
  const int nofollow = follow ? 0 : O_NOFOLLOW;
  bool readable = true;
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow);
  if (fd < 0 && errno == EACCES) {
    // Searchable but not listable: it still leads to what lies below it.
    fd = openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | nofollow);
    readable = false;
  }
  if (fd < 0) {
    if (errno == ENOTDIR && !follow) {
      // O_DIRECTORY answers a link with ENOTDIR; say what it is.
      struct stat st;
      const bool link = fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && IsLinkMode(st.st_mode);
      errno = link ? ELOOP : ENOTDIR;
    }
    return nullptr;
  }
  return std::make_shared<HeldDirectory>(fd, readable);
}

DirectoryRef OpenRoot(const std::string& prefix) {
  DirectoryRef root = OpenDirectory(StartFd(), prefix.empty() ? "." : prefix.c_str(), true);
  // Known before any other thread holds it.
  dev_t dev;
  ino_t ino;
  if (root != nullptr && !root->Identify(&dev, &ino)) return nullptr;
  return root;
}

// On a walk with threads: whether child, just opened as name below parent,
// is the directory the walk first found there (or the first found there).
// false with errno set: ESTALE when it is another.
bool IsTheOneFound(HeldDirectory& parent, const std::string& name, HeldDirectory& child) {
  if (!WalkHasOtherThreads()) return true;
  dev_t parentDev, dev;
  ino_t parentIno, ino;
  if (!parent.Identify(&parentDev, &parentIno) || !child.Identify(&dev, &ino)) return false;
  const uint64_t place = FoundPlace(parentDev, parentIno, name);
  WalkRoots::FoundShard& shard = walkRoots.found[(place >> 58) % WalkRoots::kFoundShards];
  std::lock_guard<std::mutex> lock(shard.lock);
  if (shard.places.TakeOrCompare(place, Found(dev, ino))) return true;
  errno = ESTALE;
  return false;
}

// An operand that ends in '/' names a directory; its text without them.
bool NamesDirectory(std::string_view named, size_t typedLength) {
  return named.size() < typedLength && named != "/";
}

// The components of dir below prefix; empty ones (from "//") are skipped.
const std::vector<std::string_view>& Components(std::string_view dir, size_t prefixLength) {
  std::vector<std::string_view>& parts = mine.parts;
  parts.clear();
  size_t at = prefixLength;
  while (at < dir.size()) {
    const size_t end = dir.find('/', at);
    const size_t stop = end == std::string_view::npos ? dir.size() : end;
    if (stop > at) parts.push_back(dir.substr(at, stop - at));
    at = stop + 1;
  }
  return parts;
}

bool Covers(const Tree& tree, std::string_view dir) {
  if (tree.prefix.empty()) return dir.empty() || dir[0] != '/';
  return dir.compare(0, tree.prefix.size(), tree.prefix) == 0;
}

// How many of the chain's levels dir continues: those whose text, through
// their '/', dir begins with. A name spelled otherwise ("a//b") shares
// fewer by text than by its components: the rest is then opened again,
// which is slower, never wrong.
size_t SharedLevels(const Tree& tree, std::string_view dir) {
  if (dir.size() < tree.prefix.size()) return 0;
  const auto shares = [&dir, &tree](size_t length) {
    return length <= dir.size() && memcmp(dir.data(), tree.text.data(), length) == 0;
  };
  // A walk names the chain's own directory, one below it or one above it:
  // one comparison says how far they agree.
  const size_t most = std::min(dir.size(), tree.text.size());
  if (shares(most)) {
    auto past = std::upper_bound(tree.levels.begin(), tree.levels.end(), most,
                                 [](size_t length, const Level& level) { return length < level.end; });
    return static_cast<size_t>(past - tree.levels.begin());
  }
  // Elsewhere: the deepest level whose text dir begins with, halving.
  size_t low = 0, high = tree.levels.size();  // levels below low share; from high on none
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (shares(tree.levels[middle].end)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// The tree that dir lies in: the longest root that covers it, then the
// chain it continues furthest, then the chain it cuts least.
Tree* Route(std::string_view dir) {
  Tree* best = nullptr;
  size_t bestShared = 0;
  for (Tree& tree : MyTrees()) {
    if (!Covers(tree, dir)) continue;
    const size_t shared = SharedLevels(tree, dir);
    if (best != nullptr) {
      if (tree.prefix.size() < best->prefix.size()) continue;
      if (tree.prefix.size() == best->prefix.size()) {
        if (shared < bestShared) continue;
        if (shared == bestShared && tree.levels.size() >= best->levels.size()) continue;
      }
    }
    best = &tree;
    bestShared = shared;
  }
  return best;
}

// Lets go of every level this thread holds but the deepest of each chain,
// noting what each was so that it can be known again. A level that a
// listing holds too stays: letting go of it would free nothing.
void LetGoOfLevels() {
  for (Tree& tree : mine.trees) {
    for (size_t i = 0; i + 1 < tree.levels.size(); ++i) {
      Level& level = tree.levels[i];
      if (level.dir == nullptr || level.dir.use_count() > 1) continue;
      if (!level.dir->Identify(&level.dev, &level.ino)) continue;
      level.dir.reset();
    }
  }
}

// Opens a level let go of again by name below at, never following a link;
// refused with ESTALE when it is no longer the directory it was.
DirectoryRef ReopenAs(int at, const char* name, Level* level) {
  DirectoryRef again = OpenDirectory(at, name, false);
  if (again == nullptr || !again->Is(level->dev, level->ino)) return nullptr;
  level->dir = again;
  return again;
}

// From its held parent.
DirectoryRef Reopen(const DirectoryRef& parent, Level* level) {
  return ReopenAs(parent->Fd(), level->name.c_str(), level);
}

// Through the ".." of the level below it, which always names the directory
// that holds child now: a walk going back up a chain whose upper levels were
// let go reopens one level a step rather than all of them from the root.
// false when it is not the directory it was (the way down from the root
// then decides).
bool ReopenAbove(const Level& child, Level* level) {
  return ReopenAs(child.dir->Fd(), "..", level) != nullptr;
}

// The length of the chain's text through its first count levels.
size_t TextThrough(const Tree& tree, size_t count) {
  return count > 0 ? tree.levels[count - 1].end : tree.prefix.size();
}

// Walks tree down to dir, reusing the chain as far as it matches.
DirectoryRef Descend(Tree* tree, std::string_view dir) {
  if (tree->root == nullptr && (tree->root = OpenRoot(tree->prefix)) == nullptr) return nullptr;
  if (tree->text.empty()) tree->text = tree->prefix;
  size_t depth = SharedLevels(*tree, dir);
  if (depth > 0 && tree->levels[depth - 1].dir == nullptr) {
    // Back up a chain whose upper levels were let go: from the nearest
    // level still held below, one ".." a level.
    size_t below = depth;
    while (below < tree->levels.size() && tree->levels[below].dir == nullptr) ++below;
    for (size_t i = below; i < tree->levels.size() && i >= depth; --i) {
      if (!ReopenAbove(tree->levels[i], &tree->levels[i - 1])) break;
    }
  }
  tree->levels.resize(depth);
  tree->text.resize(TextThrough(*tree, depth));
  tree->last.reset();
  // From the deepest level still held (over the budget the upper ones are
  // let go, and each reopened from its parent again on the way down).
  size_t held = depth;
  while (held > 0 && tree->levels[held - 1].dir == nullptr) --held;
  DirectoryRef current = held > 0 ? tree->levels[held - 1].dir : tree->root;
  for (size_t i = held; i < depth; ++i) {
    current = Reopen(current, &tree->levels[i]);
    if (current == nullptr) {
      tree->levels.resize(i);  // what it was is gone: never known again by name
      tree->text.resize(TextThrough(*tree, i));
      return nullptr;
    }
  }
  const std::vector<std::string_view>& parts = Components(dir, tree->text.size());
  for (const std::string_view part : parts) {
    if (OverBudget()) LetGoOfLevels();
    const std::string name(part);
    DirectoryRef next = OpenDirectory(current->Fd(), name.c_str(), false);
    if (next == nullptr) return nullptr;
    // Where the walk writes, a directory is the one the walk first found.
    if (tree->written && !IsTheOneFound(*current, name, *next)) return nullptr;
    tree->text += name;
    tree->text += '/';
    tree->levels.push_back({name, next, 0, 0, tree->text.size()});
    current = next;
  }
  tree->lastDir.assign(dir);
  tree->last = current;
  return current;
}

// dir is a directory's text ending in '/', or empty for the current one.
DirectoryRef Resolve(std::string_view dir) {
  if (&mine == &noTrees) {
    errno = ENOMEM;
    return nullptr;
  }
  // Over the budget every thread lets go of its upper levels at its next
  // name, not only at its next open: the walk's total stays bounded.
  if (OverBudget()) LetGoOfLevels();
  for (const Tree& tree : MyTrees()) {
    if (tree.last != nullptr && tree.lastDir == dir) return tree.last;
  }
  Tree* tree = Route(dir);
  if (tree != nullptr) return Descend(tree, dir);
  // Below no operand: nothing of it is followed, and nothing is kept.
  Tree passing;
  passing.prefix = !dir.empty() && dir[0] == '/' ? "/" : "";
  return Descend(&passing, dir);
}

}  // namespace

void SetOperandRoots(const char* srcPattern, const char* dstPattern) {
  if (mine.entered != nullptr && fchdir(StartFd()) == 0) {
    // Back where the program was started, before that directory is let go.
    mine.entered.reset();
  }
  mine.trees.clear();
  walkRoots.roots.clear();
  walkRoots.start.reset();
  walkRoots.ForgetFound();
  static uint64_t walks = 0;
  walkRoots.generation = ++walks;
  if (srcPattern == nullptr && dstPattern == nullptr) {
    mine.entered.reset();
    return;
  }
  // A walk may hold a descriptor for every level of both trees on every
  // thread: the soft limit is raised as far as the hard one allows.
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    if (limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
      getrlimit(RLIMIT_NOFILE, &limit);
    }
    openLimit = limit.rlim_cur > (1u << 30) ? (1L << 30) : static_cast<long>(limit.rlim_cur);
    const rlim_t half = limit.rlim_cur / 2;
    heldBudget = half > 64 ? static_cast<long>(half > (1 << 20) ? (1 << 20) : half) - 16 : 16;
  }
  walkRoots.start = OpenDirectory(AT_FDCWD, ".", true);
  for (const char* pattern : {srcPattern, dstPattern}) {
    if (pattern == nullptr) continue;
    const size_t typed = strlen(pattern);
    const std::string_view named(pattern, WithoutTrailingSeparators(pattern, typed));
    Root root;
    if (named == "/") {
      root.prefix = "/";  // the root is its own directory part
    } else if (NamesDirectory(named, typed)) {
      // "dir/" asks for the directory dir leads to, as the user's choice.
      root.prefix.assign(named);
      root.prefix += '/';
    } else {
      root.prefix.assign(pattern, DirectoryPartLength(named.data(), named.size()));
    }
    // Opened now, once: what the directory part named when the walk began
    // is what the whole walk works in.
    root.dir = OpenRoot(root.prefix);
    root.written = pattern == dstPattern;
    walkRoots.roots.push_back(std::move(root));
  }
  // A source that spells the destination's directory part shares its names.
  for (Root& root : walkRoots.roots) {
    if (root.prefix == walkRoots.roots.back().prefix && dstPattern != nullptr) root.written = true;
  }
}

DirectoryRef ResolveDirectory(const char* name, size_t length) {
  std::string dir(name, length);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return Resolve(dir);
}

DirectoryRef ResolveParent(const char* name, std::string* leaf) {
  const size_t typed = strlen(name);
  const std::string_view named(name, WithoutTrailingSeparators(name, typed));
  if (named == "/") {
    *leaf = ".";  // the root is its own entry
    return Resolve(named);
  }
  if (NamesDirectory(named, typed)) {
    *leaf = ".";  // the directory itself
    return Resolve(std::string(named) + '/');
  }
  const size_t cut = DirectoryPartLength(named.data(), named.size());
  leaf->assign(named.substr(cut));
  return Resolve(named.substr(0, cut));
}

bool EnterDirectory(const DirectoryRef& dir) {
  if (mine.entered == dir) return true;
  if (!mine.ownDirectory || &mine == &noTrees) {
    errno = EPERM;
    return false;
  }
  if (fchdir(dir->Fd()) != 0) return false;
  mine.entered = dir;
  return true;
}

bool CanEnterDirectories() { return mine.ownDirectory && &mine != &noTrees; }

void SetWalkThreads(BOOL many) { walkHasThreads.store(many != 0, std::memory_order_release); }

bool OverDirectoryBudget() { return OverBudget(); }

DirectoryRef TakeUpHeld(dev_t dev, ino_t ino) {
  if (&mine == &noTrees) {
    errno = ENOMEM;
    return nullptr;
  }
  const auto is = [dev, ino](const DirectoryRef& dir) {
    return dir != nullptr && dir->Is(dev, ino);
  };
  for (Tree& tree : MyTrees()) {
    if (is(tree.root)) return tree.root;
    for (const Level& level : tree.levels) {
      if (level.dir != nullptr ? !is(level.dir) : level.dev != dev || level.ino != ino) continue;
      if (level.dir != nullptr) return level.dir;
      // Let go of: the chain's way back to it, by its own text through it.
      const std::string name(tree.text, 0, level.end);
      return Descend(&tree, name);
    }
  }
  errno = ESTALE;
  return nullptr;
}

bool WalkHasOtherThreads() { return walkHasThreads.load(std::memory_order_acquire); }

BOOL EnterWalkThread() {
  // This one and the walk's first thread among those let in.
  const long threads = walkThreads.fetch_add(1, std::memory_order_relaxed) + 2;
  if (kProcessDescriptors + threads * kPerThreadDescriptors > openLimit.load()) {
    walkThreads.fetch_sub(1, std::memory_order_relaxed);
    return 0;
  }
  myTrees = new (std::nothrow) ThreadTrees;
  if (myTrees == nullptr) {
    myTrees = &noTrees;
    return 1;
  }
  // The current directory belongs to the whole process unless a thread
  // takes its own: without one, this thread never moves it.
  mine.ownDirectory = unshare(CLONE_FS) == 0;
  return 1;
}

void LeaveWalkThread() {
  walkThreads.fetch_sub(1, std::memory_order_relaxed);
  if (myTrees != nullptr && myTrees != &noTrees) delete myTrees;
  myTrees = nullptr;
}
