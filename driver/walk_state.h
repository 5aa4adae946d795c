// What one walk owns: the tally of what it printed, and what one pair or one
// line of it came to.
#ifndef ACLGRAFT_DRIVER_WALK_STATE_H
#define ACLGRAFT_DRIVER_WALK_STATE_H

#include <string>

// What one pair or one line of the walk came to: its text (empty when
// nothing is printed) and whether it failed or found a difference.
struct PairResult {
  std::string line;
  int failed = 0;
  int changed = 0;
};

// The walk's tally, counted as its lines go out.
struct WalkState {
  int failed = 0;    // a failure line was printed
  int differed = 0;  // some destination differed from its source

  void Count(const PairResult& result) {
    if (result.failed) failed = 1;
    if (result.changed) differed = 1;
  }
};

#endif
