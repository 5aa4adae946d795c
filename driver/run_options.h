// The run's flags, each 0 or 1, and the thread count: set by the command
// line before the walk and only read afterwards.
#ifndef ACLGRAFT_DRIVER_RUN_OPTIONS_H
#define ACLGRAFT_DRIVER_RUN_OPTIONS_H

#include "platform/platform.h"

struct RunOptionFlags {
  int recurse;          // -d: descend into directories
  int quiet;            // -q: no progress line
  int continueOnError;  // -e: report a failure and go on
  int dryRun;           // -n: compare every pair, write nothing
  int threads;          // -jN: pairs copied by N threads; 1 (the default) is the plain walk
  int backup;           // -b (Windows): the walk's opens with the backup and restore privileges
};

extern RunOptionFlags RunOptions;

#endif
