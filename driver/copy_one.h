// The copy of one source/destination pair, and the lines of the walk.
#ifndef ACLGRAFT_DRIVER_COPY_ONE_H
#define ACLGRAFT_DRIVER_COPY_ONE_H

#include "driver/walk_state.h"
#include "platform/platform.h"

// Copies one pair (under -n compares it) and says what it came to, with its
// line; prints nothing. Safe on any thread: it keeps nothing between calls.
// srcAttributes: the source's as its listing gave them. Never writes onto a
// link: the platform's write refuses one itself.
void CopyPair(const char* srcName, DWORD srcAttributes, const char* dstName, PairResult* result);

// CopyPair, and its line printed. 1: go on with the walk; 0: stop it.
int CopyOne(WalkState& walk, const char* srcName, DWORD srcAttributes, const char* dstName);

// Prints a pair's or a failure's line and counts it.
void Report(WalkState& walk, const PairResult& result);

// The system's text for the thread's last-error code, or "<unknown error>".
struct ErrorText {
  char text[1024];
};
ErrorText LastErrorText();

// The failure lines, each followed by the system's text for the thread's
// last-error code, and the walk's own lines; made, not printed. Each counts
// as failed: the run's exit status says so.
PairResult ReadFailure(const char* dirPart, const char* name);
PairResult WriteFailure(const char* dstName);
PairResult CannotFind(const char* pattern);
PairResult WildcardMismatch(const char* srcPattern, const char* dstPattern);
// dstName is a link that is not written to, nor below.
PairResult LinkRefusal(const char* dstName);

// The reading line of a walk that ran out of memory at name (followed by
// all), kept in room of its own: making it and printing it allocate
// nothing. A name too long for the room is cut at its end, unless memory
// for the whole line can still be had.
class MemoryFailure {
 public:
  MemoryFailure() = default;
  MemoryFailure(const MemoryFailure&) = delete;
  MemoryFailure& operator=(const MemoryFailure&) = delete;

  void Make(const char* name, const char* all = "");
  // Prints the line made, counted as a failure.
  void Report(WalkState& walk) const;

 private:
  char line_[4096 + sizeof(ErrorText)] = {};
  std::string longer_;
};

#endif
