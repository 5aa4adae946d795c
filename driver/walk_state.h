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

// What a walk met, for the status line and the summary.
struct WalkCounts {
  unsigned long long looked = 0;      // entries its listings handed out
  unsigned long long written = 0;     // pairs written (under -n: that would change)
  unsigned long long unchanged = 0;   // pairs already equal, not written
  unsigned long long failed = 0;      // failure lines
  unsigned long long passedOver = 0;  // links, short-name matches, -x's entries

  void Add(const WalkCounts& more) {
    looked += more.looked;
    written += more.written;
    unchanged += more.unchanged;
    failed += more.failed;
    passedOver += more.passedOver;
  }
};

class StatusLine;

// The walk's tally, counted as its lines go out.
struct WalkState {
  int failed = 0;    // a failure line was printed
  int differed = 0;  // some destination differed from its source
  WalkCounts counts;
  // The status line on a terminal, when there is one: erased before each
  // line of output.
  StatusLine* status = nullptr;

  // Every line the walk makes is a failure's or a pair's.
  void Count(const PairResult& result) {
    if (result.failed) failed = 1;
    if (result.changed) differed = 1;
    if (result.failed) {
      ++counts.failed;
    } else if (result.changed) {
      ++counts.written;
    } else {
      ++counts.unchanged;
    }
  }
};

#endif
