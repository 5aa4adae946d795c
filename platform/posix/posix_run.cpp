// What the run as a whole asks of the system: interrupts held off between
// pairs, and standard output.
#include <poll.h>
#include <signal.h>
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
// Set while the program waits for standard output to take its bytes: no
// pair is under way then, so an interrupt may end the program at once.
std::atomic<int> waitingOnOutput{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

void Record(int signal) {
  int none = 0;
  pending.compare_exchange_strong(none, signal);
  if (waitingOnOutput.load() != 0) _exit(128 + signal);
}

// Standard output's buffer. A person at a terminal sees each line at once;
// anywhere else the lines go out in large writes.
struct Output {
  char buffer[16384];
  size_t used = 0;
  int watched = -1;  // isatty(1), asked once
  bool lost = false;
};

Output output;

// Whether standard output takes PIPE_BUF bytes now, without waiting.
bool ReadyNow() {
  struct pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
  return poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0;
}

bool WriteAll(const char* data, size_t size) {
  while (size > 0) {
    waitingOnOutput.store(1);
    size_t chunk = size;
    if (pending.load() != 0) {
      // The walk is ending: what output cannot take at once is given up,
      // so that a reader who never reads cannot hold the program.
      if (!ReadyNow()) {
        waitingOnOutput.store(0);
        return false;
      }
      if (chunk > PIPE_BUF) chunk = PIPE_BUF;
    }
    const ssize_t written = write(STDOUT_FILENO, data, chunk);
    waitingOnOutput.store(0);
    if (written < 0) {
      if (errno == EINTR) continue;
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
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old;
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction hold = {};
    hold.sa_handler = Record;
    hold.sa_flags = SA_RESTART;  // the pair's calls go on as if nothing came
    sigemptyset(&hold.sa_mask);
    sigaction(signal, &hold, nullptr);
  }
}

int PendingInterrupt() { return pending.load(); }

BOOL WriteOutputA(LPCSTR text, DWORD length) {
  if (output.watched < 0) output.watched = isatty(STDOUT_FILENO) ? 1 : 0;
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
