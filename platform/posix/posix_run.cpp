// What the run as a whole asks of the system: stop signals held off between
// pairs, and standard output.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h"

namespace {

// Lock-free atomics: read by every thread of the walk, written by the
// handler on whichever thread the signal comes to.
std::atomic<int> pending{0};
// Becomes readable when the first stop signal comes, so that output that
// waits on its reader, on whichever thread, wakes to wait no longer than
// kStallLimitMs from then on. -1 when it could not be had.
std::atomic<int> stopEvent{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

// Once the walk is stopping, how long output waits for a reader that takes
// nothing before what is left is given up.
constexpr int kStallLimitMs = 2000;

// The signals that the program's own calls raise again and again (a write
// into a closed pipe, past the file size limit; each second over the CPU
// limit): never taken as a second stop.
bool RaisedByItsOwnCalls(int signal) {
  return signal == SIGPIPE || signal == SIGXFSZ || signal == SIGXCPU;
}

void Record(int signal) {
  int first = 0;
  if (pending.compare_exchange_strong(first, signal)) {
    const int event = stopEvent.load();
    if (event >= 0) {
      const int saved = errno;
      const uint64_t one = 1;
      ssize_t ignored = write(event, &one, sizeof one);
      (void)ignored;
      errno = saved;
    }
    return;
  }
  // A second stop while the first is honoured: the person who sent it will
  // not wait, even for a pair under way.
  if (!RaisedByItsOwnCalls(signal)) _exit(128 + first);
}

// Every signal whose default action ends the process and that comes from
// outside it: those of a fault in the program itself (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT) would come back at once if
// handled, and SIGKILL and SIGSTOP cannot be.
const int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM,
                            SIGUSR1, SIGUSR2, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF,
                            SIGIO,   SIGPWR,  SIGSTKFLT};

void Hold(int signal) {
  struct sigaction old;
  if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction hold = {};
  hold.sa_handler = Record;
  hold.sa_flags = SA_RESTART;  // the pair's calls go on as if nothing came
  sigemptyset(&hold.sa_mask);
  sigaction(signal, &hold, nullptr);
}

// Standard output's buffer. A person at a terminal sees each line at once;
// anywhere else the lines go out in large writes.
struct Output {
  char buffer[16384];
  size_t used = 0;
  int watched = -1;      // isatty(1), asked once
  bool mayBlock = true;  // no regular file: a write can wait on a reader
  bool lost = false;     // some of the run's output could not be written
  bool given = false;    // nothing more is tried: the reader is gone
};

Output output;

// Waits until standard output takes PIPE_BUF bytes without waiting: for as
// long as it takes while the walk runs, and once it is stopping for no
// longer than kStallLimitMs. false when the wait gave up.
bool WaitForRoom() {
  for (;;) {
    const bool stopping = pending.load() != 0;
    struct pollfd ready[2] = {{STDOUT_FILENO, POLLOUT, 0}, {stopEvent.load(), POLLIN, 0}};
    const int got = poll(ready, stopping || ready[1].fd < 0 ? 1 : 2,
                         stopping ? kStallLimitMs : -1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return true;  // poll cannot tell: the write will
    if (got == 0) return false;
    if (ready[0].revents != 0) return true;  // room, or an error the write tells
    // The stop came: wait on, no longer than the limit.
  }
}

bool WriteAll(const char* data, size_t size) {
  while (size > 0) {
    if (output.given) return false;
    size_t chunk = size;
    if (output.mayBlock) {
      if (!WaitForRoom()) {
        output.given = true;  // a reader that takes nothing holds no stop
        return false;
      }
      // No more than is sure to fit: the write itself never waits long.
      if (chunk > PIPE_BUF) chunk = PIPE_BUF;
    }
    const ssize_t written = write(STDOUT_FILENO, data, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) output.given = true;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool Drain() {
  const bool whole = output.used == 0 || WriteAll(output.buffer, output.used);
  output.used = 0;
  if (!whole) output.lost = true;
  return whole;
}

}  // namespace

void HoldInterrupts() {
  if (stopEvent.load() < 0) stopEvent.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  for (int signal : kStopSignals) Hold(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Hold(signal);
}

int PendingInterrupt() { return pending.load(); }

BOOL WriteOutputA(LPCSTR text, DWORD length) {
  if (output.watched < 0) {
    output.watched = isatty(STDOUT_FILENO) ? 1 : 0;
    struct stat st;
    output.mayBlock = fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode);
  }
  if (output.used + length > sizeof output.buffer && !Drain()) return 0;
  if (length > sizeof output.buffer) {
    if (!WriteAll(text, length)) output.lost = true;
  } else {
    memcpy(output.buffer + output.used, text, length);
    output.used += length;
  }
  if (output.watched == 1) Drain();
  return output.lost ? 0 : 1;
}

BOOL FlushOutput() {
  Drain();
  return output.lost ? 0 : 1;
}
