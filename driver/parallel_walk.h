// The walk on many threads (-jN), with everything a caller relies on kept:
// the plain walk's lines in its order, a directory's own pair after every
// pair below it, and one rule for a stop.
//
// Work items are directories. A directory's task lists it, maps each entry
// and hands its subdirectories out as tasks of their own; its files go in
// runs, which it copies itself or, while other threads wait for work, hands
// out too (so a large directory is shared). Any thread runs any task; tasks
// are taken newest first, so that a thread goes on below where it stands
// and the work follows the order of the output. A directory's own pair is
// copied by the thread that finishes the last thing below it. Lines go out
// through the walk's tree (walk_order.h), written by whichever thread
// finishes something, one writer at a time.
//
// The stop: before each pair a thread asks whether it may start. After a
// failure without -e at position S no pair after S starts, and after an
// interrupt none at all; the pairs under way (at most one per other thread)
// finish whole. The lines are then the plain walk's up to S and, after
// them, the pairs under way that were written; a failure after S is not
// listed.
#ifndef ACLGRAFT_DRIVER_PARALLEL_WALK_H
#define ACLGRAFT_DRIVER_PARALLEL_WALK_H

#include <cstddef>
#include <functional>

#include "driver/walk_state.h"

// For tests: no threads; the calling thread runs every task, the one that
// pick chooses among those ready (an index into them, oldest first).
struct InlineSchedule {
  std::function<size_t(size_t ready)> pick;
};

// The walk of srcPattern onto dstPattern on threads threads (the calling
// one among them), or under schedule; its tally goes to walk.
void CopyTreeInParallel(WalkState& walk, const char* srcPattern, const char* dstPattern,
                        int threads, const InlineSchedule* schedule);

#endif
