// The plain walk's order, kept by a walk that runs on many threads.
//
// Every line has a position: the path of indices that leads to it (which
// entry of which directory). A directory's own pair comes after everything
// below it, so its index there is kOwnPair. Positions compare as the plain
// walk meets them.
//
// The walk's directories form a tree of Nodes. A Node's slots are, in its
// listing's order, Runs of entries (pairs and lines) and the Nodes of its
// subdirectories; its own pair comes after them. An OutputCursor goes over
// that tree in order and takes out every line whose turn has come: lines go
// out as soon as everything before them is known, and a Node is let go as
// soon as the cursor has passed it, so what is held is what is under way.
#ifndef ACLGRAFT_DRIVER_WALK_ORDER_H
#define ACLGRAFT_DRIVER_WALK_ORDER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/walk_state.h"
#include "platform/platform.h"

typedef std::vector<uint32_t> Position;
constexpr uint32_t kOwnPair = UINT32_MAX;

// true when a comes before b in the plain walk.
inline bool Before(const Position& a, const Position& b) { return a < b; }

// A position as a directory's and one index more (or none), compared
// without making it: the stop's questions allocate nothing.
struct OrderKey {
  const Position* at;
  bool withIndex;
  uint32_t index;

  size_t Size() const { return at->size() + (withIndex ? 1 : 0); }
  uint32_t Part(size_t i) const { return i < at->size() ? (*at)[i] : index; }
};

inline OrderKey KeyOf(const Position& at) { return {&at, false, 0}; }
inline OrderKey KeyOf(const Position& at, uint32_t index) { return {&at, true, index}; }

inline bool Before(const OrderKey& a, const OrderKey& b) {
  const size_t common = a.Size() < b.Size() ? a.Size() : b.Size();
  for (size_t i = 0; i < common; ++i) {
    if (a.Part(i) != b.Part(i)) return a.Part(i) < b.Part(i);
  }
  return a.Size() < b.Size();
}

// A pair to copy, or a line the walk made itself (a failure it met).
struct WalkItem {
  uint32_t index = 0;  // in its directory's listing
  bool isPair = false;
  bool ran = false;  // the pair was copied (or the line stands); false: never started
  std::string src;
  std::string dst;
  DWORD attributes = 0;
  PairResult result;
};

struct WalkNode;

// Entries of one directory that one thread handles in a row.
struct WalkRun {
  WalkNode* node = nullptr;
  std::vector<WalkItem> items;
  bool done = false;
};

struct WalkSlot {
  std::unique_ptr<WalkRun> run;     // or
  std::unique_ptr<WalkNode> child;  // a subdirectory pair
};

struct WalkNode {
  WalkNode* parent = nullptr;  // null for the operands' own level
  Position position;           // of its entry; its entries are below it
  // The operands, at their own level. Below it a directory's patterns are
  // its own pair's names and '*', made when it is listed.
  std::string subSrc;
  std::string subDst;
  bool hasOwn = false;  // its own pair, after all below it
  WalkItem own;
  bool ownTaken = false;  // its own pair was started, or will never be
  std::vector<WalkSlot> slots;
  bool listed = false;  // no slot is added any more
  // The listing, and each of its runs and subdirectories, not done yet.
  int pending = 1;
  bool finished = false;  // everything in it, its own pair too, is done

  Position ItemPosition(uint32_t index) const {
    Position at = position;
    at.push_back(index);
    return at;
  }
};

// What the cursor does with each finished line: whether it goes out.
class LineFilter {
 public:
  virtual bool Keeps(const WalkNode& node, const WalkItem& item) const = 0;

 protected:
  ~LineFilter() = default;
};

class OutputCursor {
 public:
  explicit OutputCursor(WalkNode* root) { frames_.push_back({root, 0, 0}); }

  // Appends to out, in order, the lines of every item whose turn has come,
  // counts them in tally, and lets go of what it has passed (the root
  // excepted). Called under the lock that guards the tree. A line that out
  // has no room for is written at once, after what out holds: no line is
  // lost for want of memory.
  void Advance(const LineFilter& filter, WalkState* tally, std::string* out);
  bool AtEnd() const { return frames_.empty(); }
  // Room for directories depth deep, so that going down to them allocates
  // nothing.
  void Reserve(size_t depth) {
    if (frames_.capacity() < depth + 1) frames_.reserve(depth + 16);
  }
  // The directory whose lines are next, or null at the end.
  const WalkNode* Current() const { return frames_.empty() ? nullptr : frames_.back().node; }
  // The entries (pairs, lines, directories) it has passed and let go of.
  size_t Freed() const { return freed_; }

 private:
  struct Frame {
    WalkNode* node;
    size_t slot;
    size_t item;  // within the slot's run; past the end, 1 once its own pair is taken
  };
  void Take(const LineFilter& filter, const WalkNode& node, const WalkItem& item,
            WalkState* tally, std::string* out);
  std::vector<Frame> frames_;
  size_t freed_ = 0;
};

#endif
