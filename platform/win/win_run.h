// What the interrupt handler must know of the writes: an interrupt that
// comes while output waits on its reader ends the program, but only once
// every write under way is whole, and no write begins after that.
#ifndef ACLGRAFT_PLATFORM_WIN_WIN_RUN_H
#define ACLGRAFT_PLATFORM_WIN_WIN_RUN_H

// Counts one write under way, for as long as it lives. A write that would
// begin once the program is ending waits for the end instead.
class WriteUnderWay {
 public:
  WriteUnderWay();
  ~WriteUnderWay();
  WriteUnderWay(const WriteUnderWay&) = delete;
  WriteUnderWay& operator=(const WriteUnderWay&) = delete;
};

#endif
