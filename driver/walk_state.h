// What one walk owns: the tally of what it printed and, under -j, the
// queue its pairs and lines go through.
#ifndef ACLGRAFT_DRIVER_WALK_STATE_H
#define ACLGRAFT_DRIVER_WALK_STATE_H

#include <string>

class ParallelWalk;

// What one pair or one line of the walk came to: its text (empty when
// nothing is printed) and whether it failed or found a difference.
struct PairResult {
  std::string line;
  int failed = 0;
  int changed = 0;
};

struct WalkState {
  int failed = 0;    // a failure line was printed
  int differed = 0;  // some destination differed from its source
  // Null: each pair is copied where the walk meets it. Otherwise pairs run
  // on the queue's threads and every line goes out through it, in order.
  ParallelWalk* parallel = nullptr;
};

#endif
