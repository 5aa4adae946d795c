// A long run as a person at a terminal expects it: a status line on
// standard error while it lasts, a summary at its end, and -x's entries
// left out. None of it shows where standard error is no terminal.
#ifndef ACLGRAFT_DRIVER_LONG_RUN_H
#define ACLGRAFT_DRIVER_LONG_RUN_H

#include <cstddef>
#include <string>

#include "driver/walk_state.h"
#include "platform/platform.h"

class FileFinder;

// The one status line of a run on a terminal, redrawn at most ten times a
// second once the run has lasted a second, and erased before each line of
// standard output that goes to the same terminal and at the end. Used by
// one thread at a time.
class StatusLine {
 public:
  // "About a second" before the line first shows, and a tenth between draws.
  static constexpr ULONGLONG kQuietStartMs = 1000;
  static constexpr ULONGLONG kRedrawMs = 100;

  // Asks once whether standard error is a terminal; the run's clock starts.
  StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  bool Shown() const { return terminal_; }
  // Draws counts and the directory the walk is in, when it is time.
  void Tick(const WalkCounts& counts, const char* dir, size_t dirLength);
  // A line of standard output is about to be written.
  void BeforeOutput() {
    if (shares_ && drawn_ > 0) Erase();
  }
  // The end of the walk: the line erased, standard output written out, and
  // the summary line.
  void Finish(const WalkCounts& counts);

 private:
  void Erase();

  bool terminal_ = false;
  bool shares_ = false;  // standard output is the same terminal
  ULONGLONG start_ = 0;
  ULONGLONG drawnAt_ = 0;
  bool asked_ = false;  // the terminal was asked for its width at drawnAt_
  size_t drawn_ = 0;    // columns of the line now on the screen
  std::string text_;
};

// Counts one entry a listing handed out (its full name, as finder gave it),
// with the short-name matches the finder passed over before it, and draws
// the status line when it is time.
void NoteEntry(WalkState& walk, FileFinder& finder, const std::string& name);

// -x<pattern>: adds the pattern, or prints why it is refused and gives 0.
int AddExclusion(const char* argument);

// 1 when the entry name, which the search of pattern handed out, is left
// out by -x: its own name matches one of the patterns. What an operand
// names itself (no wildcard in its last component) is never left out.
int IsExcluded(const char* pattern, const char* name);

#endif
