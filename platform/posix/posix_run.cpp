// What the run as a whole asks of the system: interrupts held off between
// pairs, and the terminal.
#include <signal.h>

#include <initializer_list>

#include "platform/platform.h"

namespace {

volatile sig_atomic_t pending = 0;

void Record(int signal) {
  if (pending == 0) pending = signal;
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

int PendingInterrupt() { return pending; }

// A POSIX terminal shows the program's bytes as they are.
void PrepareConsoleOutput() {}
void RestoreConsoleOutput() {}
