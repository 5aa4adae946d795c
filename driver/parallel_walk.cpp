#include "driver/parallel_walk.h"

#include <chrono>
#include <limits>

#include "driver/copy_one.h"
#include "driver/run_options.h"

namespace {

// Entries of one directory that one thread copies in a row: large enough
// that handing them over costs little next to their calls, small enough
// that a large directory is shared out.
constexpr size_t kChunkItems = 128;

constexpr uint64_t kNoStop = std::numeric_limits<uint64_t>::max();

}  // namespace

struct ParallelWalk::Task {
  std::function<void()> run;
  enum State { kQueued, kRunning, kDone };
  std::atomic<int> state{kQueued};
};

namespace {

// How long a thread that runs out of work, or the walk's side waiting for a
// look, keeps checking before it sleeps: sleeping and waking cost more than
// the short waits they would save.
constexpr int kSpins = 4000;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Steps of the walk's side applied under one taking of the lock.
constexpr size_t kBatchSteps = 64;

// Looks ahead the walk may have out at once: each holds a directory open.
constexpr size_t kMostTasks = 64;

}  // namespace

ParallelWalk::ParallelWalk(WalkState* walk, int threads, const InlineSchedule* schedule)
    : walk_(walk),
      schedule_(schedule),
      window_(static_cast<size_t>(threads > 0 ? threads : 1) * 64),
      stopBefore_(kNoStop) {
  nodes_.push_back(new Node);  // the operands' own listing
  if (schedule_ != nullptr) return;
  for (int i = 0; i < threads; ++i) threads_.emplace_back(&ParallelWalk::Worker, this);
}

ParallelWalk::~ParallelWalk() {
  if (!nodes_.empty()) Finish();
}

ParallelWalk::Chunk* ParallelWalk::OpenChunk() {
  Node* node = nodes_.back();
  if (node->open == nullptr) {
    node->open = new Chunk;
    node->open->node = node;
    node->segmentStart = 0;
  }
  return node->open;
}

void ParallelWalk::Add(Item item) {
  Chunk* chunk = OpenChunk();
  chunk->items.push_back(std::move(item));
  if (chunk->items.size() >= kChunkItems) Submit(nodes_.back());
}

void ParallelWalk::Pair(const char* srcName, DWORD srcAttributes, const char* dstName) {
  Add({nextSeq_++, srcName, dstName, srcAttributes, false, PairResult()});
}

void ParallelWalk::Line(const PairResult& line) {
  const uint64_t seq = nextSeq_++;
  // A failure that stops the walk stops it here: nothing after it starts.
  if (line.failed && !RunOptions.continueOnError) StopBefore(seq + 1);
  Add({seq, std::string(), std::string(), 0, true, line});
}

void ParallelWalk::CloseSegment() {
  Node* node = nodes_.back();
  Chunk* chunk = node->open;
  if (chunk == nullptr || chunk->items.size() == node->segmentStart) return;
  const size_t begin = node->segmentStart;
  // Staging may hand everything over, this chunk included: the segment is
  // closed first.
  node->segmentStart = chunk->items.size();
  Stage({Step::kSegment, chunk, node, begin, chunk->items.size()});
}

void ParallelWalk::Submit(Node* node) {
  if (node == nodes_.back()) CloseSegment();
  Chunk* chunk = node->open;
  if (chunk == nullptr) return;
  node->open = nullptr;  // before staging, which may come back here
  Stage({Step::kSubmit, chunk, node, 0, 0});
}

void ParallelWalk::SubmitAll() {
  for (Node* node : nodes_) Submit(node);
}

void ParallelWalk::BeginDirectory() {
  CloseSegment();
  nodes_.push_back(new Node);
}

void ParallelWalk::EndDirectory(const char* srcName, DWORD srcAttributes, const char* dstName) {
  Node* below = nodes_.back();
  Submit(below);
  nodes_.pop_back();
  Chunk* own = new Chunk;
  own->node = nodes_.back();
  own->items.push_back({nextSeq_++, srcName, dstName, srcAttributes, false, PairResult()});
  Stage({Step::kEnd, own, below, 0, 1});
}

void ParallelWalk::AbandonDirectory() {
  Node* below = nodes_.back();
  Submit(below);
  nodes_.pop_back();
  Stage({Step::kAbandon, nullptr, below, 0, 0});
}

void ParallelWalk::Stage(Step step) {
  staged_.push_back(step);
  if (step.kind == Step::kSubmit) ++stagedChunks_;
  if (publishing_) return;
  // A batch at a time: enough chunks for the threads that wait for work,
  // or a batch's worth.
  const size_t hungry = static_cast<size_t>(idle_.load());
  if (staged_.size() >= kBatchSteps || (hungry > 0 && stagedChunks_ >= hungry) ||
      schedule_ != nullptr) {
    Publish();
  }
}

void ParallelWalk::Apply(const Step& step) {
  switch (step.kind) {
    case Step::kSegment:
      order_.push_back({step.chunk, step.begin, step.end});
      ++step.chunk->segments;
      break;
    case Step::kSubmit:
      ++step.node->pending;
      MakeReady(step.chunk);
      break;
    case Step::kEnd:
      ++step.chunk->node->pending;
      step.node->ownPair = step.chunk;
      order_.push_back({step.chunk, 0, 1});
      step.chunk->segments = 1;
      // Its listing is over: once all below it is done, its own pair runs.
      if (--step.node->pending == 0) MakeReady(Release(step.node));
      break;
    case Step::kAbandon:
      if (--step.node->pending == 0) Release(step.node);
      break;
  }
}

void ParallelWalk::Publish() {
  publishing_ = true;
  PublishSteps();
  publishing_ = false;
}

void ParallelWalk::ApplyStaged() {
  for (const Step& step : staged_) Apply(step);
  staged_.clear();
  stagedChunks_ = 0;
}

void ParallelWalk::PublishSteps() {
  std::unique_lock<std::mutex> lock(mutex_);
  ApplyStaged();
  if (!ready_.empty() && idle_.load() > 0) work_.notify_all();
  if (schedule_ != nullptr) {
    lock.unlock();
    if (schedule_->runEagerly) RunInline(true);
    for (;;) {
      lock.lock();
      const bool full = order_.size() >= window_;
      if (full && ready_.empty()) {
        // What waits at the front may still be on the walk's side.
        lock.unlock();
        SubmitAll();
        lock.lock();
        ApplyStaged();
      }
      lock.unlock();
      if (!full || !RunInline(false)) return;
    }
  }
  if (order_.size() < window_) return;
  // What waits at the front of the queue may still be on the walk's side:
  // hand everything over before waiting for it.
  lock.unlock();
  SubmitAll();
  lock.lock();
  ApplyStaged();
  work_.notify_all();
  walkWaits_ = true;
  space_.wait(lock, [this] { return order_.size() < window_ / 2; });
  walkWaits_ = false;
}

int ParallelWalk::Stopped() const { return stopBefore_.load() != kNoStop ? 1 : 0; }

ParallelWalk::Task* ParallelWalk::Request(std::function<void()> run) {
  if (tasksOut_ >= kMostTasks) return nullptr;
  Task* task = new Task;
  task->run = std::move(run);
  ++tasksOut_;
  {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    tasks_.push_back(task);
    ++queuedTasks_;
  }
  if (idle_.load() > 0) work_.notify_one();
  return task;
}

void ParallelWalk::Await(Task* task) {
  if (task->state.load() == Task::kDone) return;
  std::unique_lock<std::mutex> lock(tasksMutex_);
  if (task->state.load() == Task::kQueued) {
    // No thread took it yet: done here, at once.
    Unqueue(task);
    task->state.store(Task::kRunning);
    lock.unlock();
    task->run();
    task->state.store(Task::kDone);
    return;
  }
  lock.unlock();
  for (int i = 0; i < kSpins && task->state.load() != Task::kDone; ++i) Pause();
  lock.lock();
  WaitUntilDone(task, lock);
}

void ParallelWalk::WaitUntilDone(Task* task, std::unique_lock<std::mutex>& lock) {
  walkAwaits_.store(true);
  taskDone_.wait(lock, [task] { return task->state.load() == Task::kDone; });
  walkAwaits_.store(false);
}

void ParallelWalk::Unqueue(Task* task) {
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (*it == task) {
      tasks_.erase(it);
      --queuedTasks_;
      return;
    }
  }
}

void ParallelWalk::Drop(Task* task) {
  if (task->state.load() != Task::kDone) {
    std::unique_lock<std::mutex> lock(tasksMutex_);
    if (task->state.load() == Task::kQueued) {
      Unqueue(task);
    } else {
      WaitUntilDone(task, lock);
    }
  }
  delete task;
  --tasksOut_;
}

bool ParallelWalk::RunTask() {
  Task* task;
  {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    if (tasks_.empty()) return false;
    task = tasks_.front();
    tasks_.pop_front();
    --queuedTasks_;
    task->state.store(Task::kRunning);
  }
  task->run();
  std::lock_guard<std::mutex> lock(tasksMutex_);
  task->state.store(Task::kDone);
  if (walkAwaits_.load()) taskDone_.notify_all();
  return true;
}

void ParallelWalk::StopBefore(uint64_t seq) {
  uint64_t now = stopBefore_.load();
  while (seq < now && !stopBefore_.compare_exchange_weak(now, seq)) {
  }
}

ParallelWalk::Chunk* ParallelWalk::Release(Node* node) {
  Chunk* own = node->ownPair;
  delete node;
  return own;
}

void ParallelWalk::MakeReady(Chunk* chunk) {
  if (chunk == nullptr) return;
  ready_.push_back(chunk);
  ++queuedChunks_;
}

ParallelWalk::Chunk* ParallelWalk::TakeReady() {
  if (ready_.empty()) return nullptr;
  size_t at = 0;
  if (schedule_ != nullptr) {
    at = schedule_->pick(ready_.size()) % ready_.size();
  } else {
    // The earliest in the walk's order first: its lines are the next out.
    for (size_t i = 1; i < ready_.size(); ++i) {
      if (ready_[i]->items.front().seq < ready_[at]->items.front().seq) at = i;
    }
  }
  Chunk* chunk = ready_[at];
  ready_.erase(ready_.begin() + static_cast<std::ptrdiff_t>(at));
  --queuedChunks_;
  ++running_;
  return chunk;
}

void ParallelWalk::Run(Chunk* chunk) {
  for (size_t i = 0; i < chunk->items.size(); ++i) {
    // A pair starts only when nothing before it stopped the walk.
    if (PendingInterrupt() != 0) StopBefore(0);
    Item& item = chunk->items[i];
    if (item.seq >= stopBefore_.load()) break;
    if (!item.isLine) {
      CopyPair(item.src.c_str(), item.attributes, item.dst.c_str(), &item.result);
      if (item.result.failed && !RunOptions.continueOnError) StopBefore(item.seq + 1);
    }
    chunk->ran = i + 1;
  }
}

ParallelWalk::Chunk* ParallelWalk::Complete(Chunk* chunk) {
  chunk->done = true;
  Node* node = chunk->node;
  Chunk* released = --node->pending == 0 ? Release(node) : nullptr;
  WriteOut();
  if (walkWaits_ && order_.size() < window_ / 2) space_.notify_one();
  return released;
}

void ParallelWalk::RunAndComplete(Chunk* chunk, std::unique_lock<std::mutex>& lock) {
  while (chunk != nullptr) {
    lock.unlock();
    Run(chunk);
    lock.lock();
    // A directory pair that this chunk let go runs here and now.
    Chunk* next = Complete(chunk);
    if (next == nullptr) --running_;
    chunk = next;
  }
  if (ending_ && running_ == 0) work_.notify_all();
}

void ParallelWalk::WriteOut() {
  while (!order_.empty() && order_.front().chunk->done) {
    const Segment segment = order_.front();
    order_.pop_front();
    Chunk* chunk = segment.chunk;
    for (size_t i = segment.begin; i < segment.end; ++i) {
      const Item& item = chunk->items[i];
      // A line of the walk itself stands where the walk met it: one past
      // the point where the walk stopped is not printed. A pair is printed
      // when it ran, wherever it stands.
      const bool shown = item.isLine ? item.seq < stopBefore_.load() : i < chunk->ran;
      if (!shown) continue;
      if (item.result.failed) walk_->failed = 1;
      if (item.result.changed) walk_->differed = 1;
      const std::string& line = item.result.line;
      if (!line.empty()) WriteOutputA(line.data(), static_cast<DWORD>(line.size()));
    }
    if (--chunk->segments == 0) delete chunk;
  }
}

void ParallelWalk::Worker() {
  EnterWalkThread();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // What the walk's side waits for goes first.
    if (queuedTasks_.load() > 0) {
      lock.unlock();
      const bool ran = RunTask();
      lock.lock();
      if (ran) continue;
    }
    Chunk* chunk = TakeReady();
    if (chunk != nullptr) {
      RunAndComplete(chunk, lock);
      continue;
    }
    if (ending_ && running_ == 0) break;
    lock.unlock();
    for (int i = 0; i < kSpins && queuedTasks_.load() == 0 && queuedChunks_.load() == 0 &&
                    !endingNow_.load();
         ++i) {
      Pause();
    }
    lock.lock();
    if (queuedTasks_.load() > 0 || !ready_.empty() || ending_) continue;
    ++idle_;
    // A task is queued under its own lock: a wake-up for it can come just
    // before this wait, so the wait is bounded.
    work_.wait_for(lock, std::chrono::milliseconds(1));
    --idle_;
  }
  lock.unlock();
  LeaveWalkThread();
}

bool ParallelWalk::RunInline(bool untilEmpty) {
  bool ran = false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Chunk* chunk = TakeReady();
    if (chunk == nullptr) return ran;
    RunAndComplete(chunk, lock);
    ran = true;
    if (!untilEmpty) return ran;
  }
}

void ParallelWalk::Finish() {
  SubmitAll();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ApplyStaged();
    // Only the operands' listing is still open: the walk ended every
    // descent it began.
    while (!nodes_.empty()) {
      Node* node = nodes_.back();
      nodes_.pop_back();
      if (--node->pending == 0) MakeReady(Release(node));
    }
    ending_ = true;
    endingNow_.store(true);
    work_.notify_all();
  }
  if (schedule_ != nullptr) RunInline(true);
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  WriteOut();
}
