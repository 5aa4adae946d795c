#include "driver/parallel_walk.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "driver/copy_one.h"
#include "driver/copy_tree.h"
#include "driver/long_run.h"
#include "driver/output.h"
#include "driver/run_options.h"
#include "driver/walk_order.h"
#include "finder/file_finder.h"
#include "platform/link_policy.h"
#include "platform/path_parts.h"

namespace {

// Entries a thread gathers before it hands out what it met: a run copied
// in a row, and the subdirectories met among them.
constexpr size_t kBatchEntries = 128;

// A directory with more than this many things below it not done yet (its
// subdirectories and runs) is not listed on until its lister has done some
// of them: what is held grows with the widest directory's share under way,
// not with its size.
constexpr int kMostPendingBelow = 1024;

// Entries met and not yet passed by the output: over this many a thread,
// threads take the task first in the walk's order, wherever it waits, so
// that what is held waits on the output's head, not on threads far ahead.
constexpr size_t kMostHeldPerThread = 8192;

// How often a thread that waits for work looks for an interrupt.
constexpr std::chrono::milliseconds kWaitSlice(50);

struct Task {
  WalkNode* node = nullptr;     // a directory to list, or
  std::vector<WalkRun*> runs;   // runs to copy
};

// One thread's tasks, oldest first: its owner takes the newest, another
// thread the oldest, each in constant time.
class TaskStack {
 public:
  bool Empty() const { return head_ == items_.size(); }
  size_t Size() const { return items_.size() - head_; }
  // Room for more, so that pushing them cannot fail half-way.
  void Reserve(size_t more) {
    if (head_ > 0 && head_ * 2 >= items_.size()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    items_.reserve(items_.size() + more);
  }
  void Push(Task task) { items_.push_back(std::move(task)); }
  // The at-th from the oldest.
  Task Take(size_t at) {
    Task task = std::move(items_[head_ + at]);
    if (at == 0) {
      ++head_;
    } else {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(head_ + at));
    }
    if (Empty()) {
      items_.clear();
      head_ = 0;
    }
    return task;
  }
  Task TakeNewest() { return Take(Size() - 1); }
  const Task& At(size_t at) const { return items_[head_ + at]; }
  Task TakeOldest() { return Take(0); }

 private:
  std::vector<Task> items_;
  size_t head_ = 0;
};

// What a listing met since it last handed out: slots in its order.
struct Batch {
  std::vector<WalkSlot> slots;
  size_t entries = 0;
  WalkCounts met;  // entries listed and passed over

  WalkRun* OpenRun(WalkNode* node) {
    if (slots.empty() || slots.back().run == nullptr) {
      slots.emplace_back();
      slots.back().run.reset(new WalkRun);
      slots.back().run->node = node;
    }
    return slots.back().run.get();
  }
};

class ParallelWalk : private LineFilter {
 public:
  ParallelWalk(int threads, const InlineSchedule* schedule)
      : threads_(threads), schedule_(schedule) {
    stopAt_.reserve(64);
    outOfMemoryAt_.reserve(64);
  }
  ParallelWalk(const ParallelWalk&) = delete;
  ParallelWalk& operator=(const ParallelWalk&) = delete;

  void Run(WalkState& walk, const char* srcPattern, const char* dstPattern);

 private:
  bool Keeps(const WalkNode& node, const WalkItem& item) const override;

  // The stop. MayStart: no stop forbids the pair at node's index to start.
  // Nothing on the way of a stop or a failure allocates.
  bool MayStart(const WalkNode& node, uint32_t index);
  bool MayStartLocked(const WalkNode& node, uint32_t index);
  // Under the lock: a pending interrupt, if any, becomes the walk's stop.
  void TakeInInterrupt();
  void StopAt(const WalkNode& node, uint32_t index);
  // Under the lock: the stop is at node's index unless one stands before it.
  void StopAtLocked(const WalkNode& node, uint32_t index);
  void StopAll();
  // A line or pair at index failed: without -e (or always, when forced)
  // the walk stops there.
  void Failed(const WalkNode& node, uint32_t index, bool always = false);

  // self: the thread's own stack of tasks.
  void Work(size_t self);
  bool Take(size_t self, Task* task);
  // Under the lock: the task first in the walk's order, of all waiting.
  bool TakeFirstInOrder(Task* task);
  void RunTask(Task& task, size_t self);
  void List(WalkNode* node, size_t self);
  // One listed entry of node, into batch; false when the listing stops.
  // One listed entry of a directory: its full name and what its listing
  // said, with the directory part of its destination below the operands.
  struct Listed {
    std::string srcName;
    const char* leaf = "";
    DWORD attributes = 0;
    DWORD reparseTag = 0;
    std::string dstPrefix;
  };
  bool Enter(WalkNode* node, Batch* batch, uint32_t index, const Listed& entry);
  bool AddLine(WalkNode* node, Batch* batch, uint32_t index, PairResult line, bool always = false);
  // Hands batch over to the tree: subdirectories become tasks; the runs go
  // to *mine for this thread to copy, or out as a task. last: the listing
  // is over.
  void Publish(WalkNode* node, Batch* batch, bool last, std::vector<WalkRun*>* mine,
               size_t self);
  void CopyRuns(const std::vector<WalkRun*>& runs);
  // While too much below node is pending, runs this thread's own tasks,
  // the newest first (those below node).
  void HelpBelow(WalkNode* node, size_t self);
  // The pair of item, unless the stop forbids it (allowed: already asked).
  void CopyItem(const WalkNode& node, WalkItem* item, bool allowed = false);
  void CopyOwn(WalkNode* node);
  // Under the lock: one thing below node is done.
  WalkNode* Done(WalkNode* node);
  // Under the lock: node has nothing pending. Gives the node whose own pair
  // is to be copied now, if any.
  WalkNode* Settle(WalkNode* node);
  void Push(Task task, size_t self);
  void WriteOut();
  // Between pairs: the status line drawn, when a draw may be due.
  void RedrawWhenDue();
  // The walk's own bookkeeping found no memory at the entry index of node:
  // the walk stops, and the line names name and all, unless a failure
  // before it stopped the walk already. For node's listing, its name.
  void OutOfMemory(const WalkNode& node, uint32_t index, const char* name, const char* all);
  void OutOfMemory(const WalkNode& node, uint32_t index);
  // name and all: the line's name in two parts.
  void OutOfMemory(const char* name, const char* all = "");
  // Under the lock: a failure stopped the walk before node's index.
  bool StoppedBefore(const WalkNode& node, uint32_t index) const;

  const int threads_;
  const InlineSchedule* schedule_;

  std::mutex mutex_;  // the tree, the tasks and the stop
  std::condition_variable wake_;
  // Each thread's tasks: it takes its own newest first, so that it goes on
  // below where it stands, holding the directories it has open; a thread
  // with none takes another's oldest, the one with the most work below it.
  std::vector<TaskStack> stacks_;
  size_t entriesMade_ = 0;  // entries met, to weigh against those the output let go
  bool over_ = false;
  WalkNode root_;
  OutputCursor cursor_{&root_};
  WalkState tally_;
  WalkCounts met_;  // the listings' entries and those passed over, as handed over
  // The walk's status line, if shown: drawn by the one writer, looked at
  // after a pair once its next draw may be due.
  StatusLine* status_ = nullptr;
  std::atomic<ULONGLONG> redrawAt_{0};

  std::atomic<bool> stopping_{false};
  bool interrupted_ = false;
  bool failedAt_ = false;
  Position stopAt_;  // with room for the deepest entry listed, kept ahead

  // One writer at a time; a thread that finds the writer busy leaves its
  // lines to it.
  std::mutex writer_;
  std::atomic<bool> toWrite_{false};

  // A failure of the walk's own bookkeeping that no line could be made
  // for; its line, made at once in room kept for it.
  std::atomic<bool> outOfMemory_{false};
  MemoryFailure outOfMemoryLine_;
  // Where it was met (empty: nowhere in the walk's order): a failure before
  // it, met later by a thread further back, still leaves it untold.
  Position outOfMemoryAt_;
};

bool ParallelWalk::Keeps(const WalkNode& node, const WalkItem& item) const {
  // A failure met after the stop, by a pair under way, is not listed.
  return !item.result.failed || !StoppedBefore(node, item.index);
}

void ParallelWalk::TakeInInterrupt() {
  if (PendingInterrupt() == 0) return;
  interrupted_ = true;
  stopping_.store(true, std::memory_order_release);
}

bool ParallelWalk::MayStartLocked(const WalkNode& node, uint32_t index) {
  TakeInInterrupt();
  return !interrupted_ && !StoppedBefore(node, index);
}

bool ParallelWalk::MayStart(const WalkNode& node, uint32_t index) {
  if (PendingInterrupt() != 0) StopAll();
  if (!stopping_.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return MayStartLocked(node, index);
}

void ParallelWalk::StopAt(const WalkNode& node, uint32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  StopAtLocked(node, index);
}

void ParallelWalk::StopAtLocked(const WalkNode& node, uint32_t index) {
  if (!failedAt_ || Before(KeyOf(node.position, index), KeyOf(stopAt_))) {
    // Within the room kept: listing node made sure of it.
    stopAt_.assign(node.position.begin(), node.position.end());
    stopAt_.push_back(index);
  }
  failedAt_ = true;
  stopping_.store(true, std::memory_order_release);
}

void ParallelWalk::StopAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  stopping_.store(true, std::memory_order_release);
}

void ParallelWalk::Failed(const WalkNode& node, uint32_t index, bool always) {
  if (always || !RunOptions.continueOnError) StopAt(node, index);
}

void ParallelWalk::Push(Task task, size_t self) {
  stacks_[self].Push(std::move(task));
  wake_.notify_one();
}

WalkNode* ParallelWalk::Settle(WalkNode* node) {
  for (;;) {
    if (node->hasOwn && !node->ownTaken) {
      node->ownTaken = true;
      if (MayStartLocked(*node, kOwnPair)) return node;
    }
    node->finished = true;
    WalkNode* parent = node->parent;
    if (parent == nullptr) {
      over_ = true;
      wake_.notify_all();
      return nullptr;
    }
    if (--parent->pending > 0) return nullptr;
    node = parent;
  }
}

WalkNode* ParallelWalk::Done(WalkNode* node) {
  return --node->pending > 0 ? nullptr : Settle(node);
}

void ParallelWalk::CopyItem(const WalkNode& node, WalkItem* item, bool allowed) {
  try {
    if (!allowed && !MayStart(node, item->index)) return;
    CopyPair(item->src.c_str(), item->attributes, item->dst.c_str(), &item->result);
    item->ran = true;
    if (item->result.failed) Failed(node, item->index);
    if (status_ != nullptr) RedrawWhenDue();
  } catch (const std::bad_alloc&) {
    // A pair told already stands; one cut short by the want of memory is
    // told on its own.
    if (!item->ran) {
      OutOfMemory(node, item->index, item->src.c_str(), "");
    } else {
      StopAll();
    }
  }
}

void ParallelWalk::CopyOwn(WalkNode* node) {
  while (node != nullptr) {
    CopyItem(*node, &node->own, true);
    std::lock_guard<std::mutex> lock(mutex_);
    node = Settle(node);  // its parent's own pair may be next
  }
}

void ParallelWalk::CopyRuns(const std::vector<WalkRun*>& runs) {
  for (WalkRun* run : runs) {
    WalkNode* node = run->node;
    for (WalkItem& item : run->items) {
      if (item.isPair) CopyItem(*node, &item);
    }
    WalkNode* own;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      run->done = true;
      own = Done(node);
    }
    CopyOwn(own);
    WriteOut();
  }
}

void ParallelWalk::Publish(WalkNode* node, Batch* batch, bool last, std::vector<WalkRun*>* mine,
                           size_t self) {
  std::vector<WalkRun*> runs;
  std::vector<WalkNode*> children;
  for (WalkSlot& slot : batch->slots) {
    if (slot.run != nullptr) runs.push_back(slot.run.get());
    if (slot.child != nullptr) children.push_back(slot.child.get());
  }
  WalkNode* own = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Room first, so that nothing below can fail half-way, nor a stop or
    // the output's way down to these directories later.
    node->slots.reserve(node->slots.size() + batch->slots.size());
    stacks_[self].Reserve(children.size() + 1);
    if (!children.empty()) {
      const size_t deepest = node->position.size() + 2;  // a child's entries
      if (stopAt_.capacity() < deepest) stopAt_.reserve(deepest + 16);
      if (outOfMemoryAt_.capacity() < deepest) outOfMemoryAt_.reserve(deepest + 16);
      cursor_.Reserve(deepest);
    }
    for (WalkSlot& slot : batch->slots) node->slots.push_back(std::move(slot));
    node->pending += static_cast<int>(runs.size() + children.size());
    met_.Add(batch->met);
    entriesMade_ += children.size();
    for (const WalkRun* run : runs) entriesMade_ += run->items.size();
    // Newest first: the first subdirectory is the next one taken.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      Task task;
      task.node = *child;
      Push(std::move(task), self);
    }
    // A listing that goes on hands its runs out while fewer tasks wait
    // than there are threads to take them; otherwise, and at its end, it
    // copies them itself.
    const bool handOut = schedule_ != nullptr ||
                         (!last && stacks_[self].Size() < static_cast<size_t>(threads_));
    if (handOut && !runs.empty()) {
      Task task;
      task.runs = std::move(runs);
      Push(std::move(task), self);
      runs.clear();
    }
    if (last) {
      node->listed = true;
      own = Done(node);
    }
  }
  batch->slots.clear();
  batch->entries = 0;
  batch->met = WalkCounts();
  *mine = std::move(runs);
  CopyOwn(own);
  WriteOut();
}

bool ParallelWalk::AddLine(WalkNode* node, Batch* batch, uint32_t index, PairResult line,
                           bool always) {
  WalkRun* run = batch->OpenRun(node);
  run->items.emplace_back();
  WalkItem& item = run->items.back();
  item.index = index;
  item.ran = true;
  item.result = std::move(line);
  Failed(*node, index, always);
  return always ? false : RunOptions.continueOnError != 0;
}

bool ParallelWalk::Enter(WalkNode* node, Batch* batch, uint32_t index, const Listed& entry) {
  // Below the operands every listing is of "dir/*": no entry there is an
  // operand's own.
  if (IsExcluded(node->parent == nullptr ? node->subSrc.c_str() : "*", entry.srcName.c_str())) {
    ++batch->met.passedOver;
    return true;
  }
  std::string dstName;
  if (node->parent == nullptr) {
    PairResult failure;
    int goOn;
    if (!MapEntry(node->subSrc.c_str(), entry.srcName.c_str(), node->subDst.c_str(), &dstName,
                  &failure, &goOn)) {
      return AddLine(node, batch, index, std::move(failure), goOn == 0);
    }
  } else {
    // Below the operands a descent pairs entries by their names.
    dstName = entry.dstPrefix;
    dstName += entry.leaf;
  }
  const char* const srcName = entry.srcName.c_str();
  const DWORD attributes = entry.attributes;
  if (PassesOverSource(attributes, entry.reparseTag)) {
    ++batch->met.passedOver;
    return true;
  }
  WalkItem pair;
  pair.index = index;
  pair.isPair = true;
  pair.src = srcName;
  pair.dst = dstName;
  pair.attributes = attributes;
  ++batch->entries;
  if (RunOptions.recurse && IsDirectoryAttr(attributes)) {
    std::unique_ptr<WalkNode> child(new WalkNode);
    child->parent = node;
    child->position = node->ItemPosition(index);
    child->hasOwn = true;
    pair.index = kOwnPair;
    child->own = std::move(pair);
    batch->slots.emplace_back();
    batch->slots.back().child = std::move(child);
    return true;
  }
  batch->OpenRun(node)->items.push_back(std::move(pair));
  return true;
}

void ParallelWalk::List(WalkNode* node, size_t self) {
  Batch batch;
  std::vector<WalkRun*> mine;
  const auto finish = [&] {
    Publish(node, &batch, true, &mine, self);
    CopyRuns(mine);
  };
  // A directory pair's first entry stands after where a refusal would.
  uint32_t index = 0;
  if (node->parent != nullptr) {
    if (!MayStart(*node->parent, node->position.back())) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        node->ownTaken = true;  // never started, as nothing below it
      }
      return finish();
    }
    if (RefusesDestination(node->own.dst.c_str())) {
      // Nothing is written through a link: not below it, not onto it.
      node->hasOwn = false;
      AddLine(node, &batch, 0, LinkRefusal(node->own.dst.c_str()));
      return finish();
    }
    index = 1;
  }
  // A directory's patterns are made from its own pair's names while it is
  // listed, not kept with it.
  const std::string pattern =
      node->parent == nullptr ? node->subSrc : EntriesPattern(node->own.src.c_str());
  Listed entry;
  if (node->parent != nullptr) {
    entry.dstPrefix = node->own.dst;
    MakeEntriesPrefix(&entry.dstPrefix);
  }
  FileFinder finder;
  if (!finder.First(pattern.c_str(), &entry.srcName)) {
    PairResult line;
    const DWORD code = GetLastError();
    if (node->parent == nullptr) {
      AddLine(node, &batch, index, SearchFailure(pattern.c_str()));
    } else if (DescentFailure(code, pattern.c_str(), &line)) {
      AddLine(node, &batch, index, std::move(line));
    }
    return finish();
  }
  for (;; ++index) {
    if (!MayStart(*node, index)) break;
    ++batch.met.looked;
    batch.met.passedOver += finder.TakePassedOver();
    entry.leaf = finder.EntryName();
    entry.attributes = finder.Attributes();
    entry.reparseTag = finder.ReparseTag();
    if (!Enter(node, &batch, index, entry)) break;
    if (!finder.Next(&entry.srcName)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) {
        // The listing broke off.
        AddLine(node, &batch, index + 1, SearchFailure(pattern.c_str()));
      }
      break;
    }
    if (batch.entries >= kBatchEntries) {
      Publish(node, &batch, false, &mine, self);
      CopyRuns(mine);
      HelpBelow(node, self);
    }
  }
  batch.met.passedOver += finder.TakePassedOver();
  finder.Close();
  finish();
}

bool ParallelWalk::StoppedBefore(const WalkNode& node, uint32_t index) const {
  return failedAt_ && Before(KeyOf(stopAt_), KeyOf(node.position, index));
}

void ParallelWalk::OutOfMemory(const WalkNode& node, uint32_t index, const char* name,
                               const char* all) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool after = StoppedBefore(node, index);
    // No failure after this one is told either.
    if (!after && !outOfMemory_.load()) {
      StopAtLocked(node, index);
      outOfMemoryAt_ = stopAt_;
    }
    interrupted_ = true;
    stopping_.store(true, std::memory_order_release);
    // Nothing after the stop is told: the walk just ends.
    if (after) return;
  }
  OutOfMemory(name, all);
}

void ParallelWalk::OutOfMemory(const WalkNode& node, uint32_t index) {
  // The line names the directory's listing, made here without memory.
  if (node.parent == nullptr) return OutOfMemory(node, index, node.subSrc.c_str(), "");
  const char* name = node.own.src.c_str();
  OutOfMemory(node, index, name,
              EndsBeforeEntries(name, strlen(name)) ? "*" : ACLGRAFT_SEP_STR "*");
}

void ParallelWalk::OutOfMemory(const char* name, const char* all) {
  if (!outOfMemory_.exchange(true)) outOfMemoryLine_.Make(name, all);
  StopAll();
}

void ParallelWalk::RunTask(Task& task, size_t self) {
  WalkNode* node = task.node;
  try {
    if (node != nullptr) {
      List(node, self);
    } else {
      CopyRuns(task.runs);
    }
  } catch (const std::bad_alloc&) {
    // The walk's own bookkeeping ran out of memory. What was handed over is
    // in the tree; what this task held is given up, and the walk stops.
    // Nothing here allocates: each directory whose last piece this was gets
    // its own pair (which the stop then refuses) as any other.
    if (node == nullptr) {
      const WalkRun* first = task.runs.front();
      OutOfMemory(*first->node, first->items.empty() ? 0 : first->items.front().index);
    } else {
      OutOfMemory(*node, 0);
      WalkNode* own = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!node->listed) {
          node->listed = true;
          own = Done(node);
        }
      }
      CopyOwn(own);
    }
    for (WalkRun* run : task.runs) {
      WalkNode* own = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (run->done) continue;
        run->done = true;
        own = Done(run->node);
      }
      CopyOwn(own);
    }
  }
}

void ParallelWalk::HelpBelow(WalkNode* node, size_t self) {
  for (;;) {
    Task task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (node->pending <= kMostPendingBelow || stacks_[self].Empty()) return;
      task = stacks_[self].TakeNewest();
    }
    RunTask(task, self);
  }
}

// Where a task's work begins in the walk's order.
OrderKey TaskPosition(const Task& task) {
  if (task.node != nullptr) return KeyOf(task.node->position);
  const WalkRun* run = task.runs.front();
  return KeyOf(run->node->position, run->items.empty() ? 0 : run->items.front().index);
}

bool ParallelWalk::TakeFirstInOrder(Task* task) {
  size_t bestStack = 0;
  size_t bestAt = 0;
  bool found = false;
  OrderKey best{};
  for (size_t s = 0; s < stacks_.size(); ++s) {
    for (size_t at = 0; at < stacks_[s].Size(); ++at) {
      const OrderKey here = TaskPosition(stacks_[s].At(at));
      if (found && !Before(here, best)) continue;
      best = here;
      bestStack = s;
      bestAt = at;
      found = true;
    }
  }
  if (found) *task = stacks_[bestStack].Take(bestAt);
  return found;
}

bool ParallelWalk::Take(size_t self, Task* task) {
  if (schedule_ == nullptr &&
      entriesMade_ - cursor_.Freed() > kMostHeldPerThread * stacks_.size()) {
    return TakeFirstInOrder(task);
  }
  TaskStack& own = stacks_[self];
  if (!own.Empty()) {
    *task = schedule_ != nullptr ? own.Take(schedule_->pick(own.Size())) : own.TakeNewest();
    return true;
  }
  for (size_t step = 1; step < stacks_.size(); ++step) {
    TaskStack& other = stacks_[(self + step) % stacks_.size()];
    if (other.Empty()) continue;
    *task = other.TakeOldest();
    return true;
  }
  return false;
}

void ParallelWalk::Work(size_t self) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Task task;
    if (Take(self, &task)) {
      lock.unlock();
      RunTask(task, self);
      WriteOut();
      lock.lock();
      continue;
    }
    if (over_ || schedule_ != nullptr) return;
    wake_.wait_for(lock, kWaitSlice);
    TakeInInterrupt();
    if (status_ != nullptr) {
      // A thread without work keeps the line going while pairs take long.
      lock.unlock();
      RedrawWhenDue();
      lock.lock();
    }
  }
}

void ParallelWalk::WriteOut() {
  toWrite_.store(true);
  while (toWrite_.load() && writer_.try_lock()) {
    while (toWrite_.exchange(false)) {
      std::string text;
      WalkCounts counts;
      std::string dir;
      try {
        std::lock_guard<std::mutex> lock(mutex_);
        cursor_.Advance(*this, &tally_, &text);
        if (status_ != nullptr) {
          counts = tally_.counts;
          counts.looked = met_.looked;
          counts.passedOver = met_.passedOver;
          if (const WalkNode* at = cursor_.Current()) {
            dir = at->parent == nullptr ? at->subSrc : EntriesPattern(at->own.src.c_str());
          }
        }
      } catch (const std::bad_alloc&) {
        // What the cursor took out before is in text, and goes out below.
        OutOfMemory("the walk's lines");
      }
      if (status_ != nullptr && !text.empty()) status_->BeforeOutput();
      if (!text.empty()) WriteOutputA(text.data(), static_cast<DWORD>(text.size()));
      if (status_ != nullptr) status_->Tick(counts, dir.c_str(), DirectoryPartLength(dir.c_str()));
    }
    writer_.unlock();
  }
}

void ParallelWalk::RedrawWhenDue() {
  const ULONGLONG now = GetTickCount64();
  if (now < redrawAt_.load(std::memory_order_relaxed)) return;
  redrawAt_.store(now + StatusLine::kRedrawMs, std::memory_order_relaxed);
  WriteOut();
}

void ParallelWalk::Run(WalkState& walk, const char* srcPattern, const char* dstPattern) {
  root_.subSrc = srcPattern;
  root_.subDst = dstPattern;
  status_ = walk.status;
  if (status_ != nullptr) redrawAt_.store(GetTickCount64() + StatusLine::kQuietStartMs);
  Task first;
  first.node = &root_;
  stacks_.resize(schedule_ != nullptr ? 1 : static_cast<size_t>(threads_));
  stacks_[0].Push(std::move(first));
  std::vector<std::thread> threads;
  if (schedule_ == nullptr && stacks_.size() > 1) {
    SetWalkThreads(1);
    try {
      threads.reserve(static_cast<size_t>(threads_ - 1));
      for (size_t i = 1; i < stacks_.size(); ++i) {
        threads.emplace_back([this, i] {
          // A thread the descriptors leave no room for takes no work: the
          // others take what waits on its (empty) stack.
          if (!EnterWalkThread()) return;
          Work(i);
          LeaveWalkThread();
        });
      }
    } catch (const std::exception&) {
      // No more threads (or no memory for one): the walk runs on those it
      // has, this one at least.
    }
  }
  Work(0);
  for (std::thread& thread : threads) thread.join();
  SetWalkThreads(0);
  WriteOut();
  walk.failed |= tally_.failed;
  walk.differed |= tally_.differed;
  walk.counts.Add(tally_.counts);
  walk.counts.looked += met_.looked;
  walk.counts.passedOver += met_.passedOver;
  if (outOfMemory_ && !(failedAt_ && Before(stopAt_, outOfMemoryAt_))) {
    outOfMemoryLine_.Report(walk);
  }
}

}  // namespace

void CopyTreeInParallel(WalkState& walk, const char* srcPattern, const char* dstPattern,
                        int threads, const InlineSchedule* schedule) {
  try {
    ParallelWalk parallel(threads, schedule);
    parallel.Run(walk, srcPattern, dstPattern);
  } catch (const std::bad_alloc&) {
    // No memory to begin with: nothing was listed or written.
    MemoryFailure line;
    line.Make(srcPattern);
    line.Report(walk);
  }
}
