// The walk's pairs run on a pool of threads (-j), with everything a caller
// relies on kept: every line in the walk's own order, written out as soon as
// all lines before it are known; a directory's own pair only after every
// pair below it; no pair started after a failure (without -e) or an
// interrupt, the pairs under way finishing whole.
//
// The walk itself (listing, mapping, descending) stays on the calling
// thread and hands over what it meets, in its order: pairs, lines it prints
// itself, and the directories it descends into. One directory's entries
// are gathered into chunks that one thread copies in a row (a large
// directory is shared out chunk by chunk); a directory's own pair is a chunk
// of its own, run once everything below it is done. The lines go out in the
// walk's order through segments: runs of one chunk's entries between two
// descents. At most a bounded number of segments is queued, so memory grows
// with the threads and the depth, not with the tree.
#ifndef ACLGRAFT_DRIVER_PARALLEL_WALK_H
#define ACLGRAFT_DRIVER_PARALLEL_WALK_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/walk_state.h"
#include "platform/platform.h"

// For tests: with no threads, the ready chunks run on the calling thread
// whenever the queue is full or the walk ends, and after every handing-over
// when runEagerly; pick chooses which of the ready ones runs next (an index
// into them, oldest first).
struct InlineSchedule {
  std::function<size_t(size_t ready)> pick;
  bool runEagerly = false;
};

class ParallelWalk {
 public:
  // threads: 1 to 64 worker threads. schedule: no threads, for tests.
  ParallelWalk(WalkState* walk, int threads, const InlineSchedule* schedule = nullptr);
  ~ParallelWalk();
  ParallelWalk(const ParallelWalk&) = delete;
  ParallelWalk& operator=(const ParallelWalk&) = delete;

  // What the walk meets, in its order.
  void Pair(const char* srcName, DWORD srcAttributes, const char* dstName);
  void Line(const PairResult& line);
  // The walk descends into a directory pair: what it hands over until
  // EndDirectory lies below it. EndDirectory hands over the directory's own
  // pair; AbandonDirectory ends a descent that stopped.
  void BeginDirectory();
  void EndDirectory(const char* srcName, DWORD srcAttributes, const char* dstName);
  void AbandonDirectory();

  // 1 once no pair is to start any more: the walk should end.
  int Stopped() const;

  // Work the walk's side wants done ahead of where it stands (a look into
  // a directory it will reach): run by the threads before any chunk. Null
  // when as many are out as the walk may hold; the walk then does it itself.
  struct Task;
  Task* Request(std::function<void()> run);
  // Returns once the task has run: here and now when no thread took it yet.
  void Await(Task* task);
  // The task is not wanted any more; whether it ran or not, it is let go.
  void Drop(Task* task);

  // Runs what is left, writes out every line, and ends the threads. The
  // walk's tally is complete afterwards.
  void Finish();

 private:
  struct Chunk;
  struct Node;
  struct Item {
    uint64_t seq;
    std::string src;
    std::string dst;
    DWORD attributes;
    bool isLine;
    PairResult result;
  };
  struct Chunk {
    std::vector<Item> items;
    Node* node = nullptr;  // the directory whose entries these are
    bool done = false;
    size_t ran = 0;       // the items that were reached; the rest never started
    int segments = 0;     // segments of it not yet written out
  };
  // A directory being walked: what in it is not done yet holds up its own
  // pair, which waits in ownPair.
  struct Node {
    int pending = 1;  // its chunks not done, and its listing while it lasts
    Chunk* ownPair = nullptr;
    Chunk* open = nullptr;  // its chunk still being filled, on the walk's side
    size_t segmentStart = 0;  // where the open chunk's current segment begins
  };
  struct Segment {
    Chunk* chunk;
    size_t begin;
    size_t end;
  };
  // What the walk's side has done and the threads are yet to learn, applied
  // in its order under the lock a batch at a time: handing each thing over
  // on its own would make the lock the walk's bottleneck.
  struct Step {
    enum Kind { kSegment, kSubmit, kEnd, kAbandon } kind;
    Chunk* chunk;
    Node* node;
    size_t begin;
    size_t end;
  };

  Chunk* OpenChunk();
  void Add(Item item);
  // Ends the current segment of the innermost directory's open chunk.
  void CloseSegment();
  void Submit(Node* node);
  void SubmitAll();
  void Stage(Step step);
  // Applies the staged steps; waits while the queue is full (without
  // threads: runs chunks meanwhile).
  void Publish();
  void PublishSteps();
  // Under the lock: applies and forgets the staged steps.
  void ApplyStaged();
  void Apply(const Step& step);
  // No item at or after seq starts from now on.
  void StopBefore(uint64_t seq);
  void Run(Chunk* chunk);
  // Under the lock: the chunk is done; writes out what became writable and
  // gives the directory pair that it let go, if any, for the caller to run.
  Chunk* Complete(Chunk* chunk);
  // Under the lock: all below node is done; gives its own pair, now ready.
  Chunk* Release(Node* node);
  void MakeReady(Chunk* chunk);
  void WriteOut();
  Chunk* TakeReady();
  void RunAndComplete(Chunk* chunk, std::unique_lock<std::mutex>& lock);
  void Worker();
  bool RunInline(bool untilEmpty);
  // Runs the first queued task, if any; true when it did.
  bool RunTask();
  // Under the tasks' lock: takes a queued task off the queue.
  void Unqueue(Task* task);
  // Under the tasks' lock: waits until a thread has run the task.
  void WaitUntilDone(Task* task, std::unique_lock<std::mutex>& lock);

  WalkState* walk_;
  const InlineSchedule* schedule_;
  size_t window_;

  // The walk's side, touched by the calling thread only.
  std::vector<Node*> nodes_;
  uint64_t nextSeq_ = 0;
  std::vector<Step> staged_;
  size_t stagedChunks_ = 0;
  bool publishing_ = false;

  // Shared, under mutex_.
  std::mutex mutex_;
  std::condition_variable work_;   // a chunk became ready, or the walk ended
  std::condition_variable space_;  // segments were written out
  // The tasks, under a lock of their own.
  std::mutex tasksMutex_;
  std::condition_variable taskDone_;
  std::deque<Task*> tasks_;        // requested, not taken
  size_t tasksOut_ = 0;            // requested, not dropped (the walk's side)
  std::deque<Segment> order_;      // in the walk's order
  std::vector<Chunk*> ready_;
  bool ending_ = false;
  bool walkWaits_ = false;  // the walk's side waits for space
  int running_ = 0;
  std::atomic<int> idle_{0};  // threads waiting for work
  // For threads that look without a lock: tasks queued, chunks ready.
  std::atomic<int> queuedTasks_{0};
  std::atomic<int> queuedChunks_{0};
  std::atomic<bool> endingNow_{false};
  std::atomic<bool> walkAwaits_{false};  // the walk's side waits for a task
  std::atomic<uint64_t> stopBefore_;
  std::vector<std::thread> threads_;
};

#endif
