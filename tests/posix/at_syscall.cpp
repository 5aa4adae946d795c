// Runs a program under ptrace and acts at an exact moment of it: just before
// the kernel carries out its Nth read or write of an extended attribute
// ("default": its Nth write of a default list, the second of a directory's
// pair; "list": its Nth read of a directory's entries). A race, a fault or
// an interrupt made deterministic, for the tests.
//   at_syscall read|write|default|list N swap PATH_A PATH_B PROGRAM [ARG...]
//       exchanges the two paths (renameat2 RENAME_EXCHANGE), once the calls
//       counted before the moment that other threads went into are carried
//       out, and before any after it
//   at_syscall read|write|default|list N signal SIGNO PROGRAM [ARG...]
//       sends the program the signal; the call itself goes ahead
//   at_syscall read|write|default|list N fail ERRNO COUNT PROGRAM [ARG...]
//       makes that call and the COUNT - 1 of its kind after it fail with
//       ERRNO, without the kernel carrying them out
//   at_syscall read|write|default|list N hold SIGNO[,SIGNO...] MS PROGRAM [ARG...]
//       keeps the thread that makes the call stopped before it while the
//       others run on, sends the program each signal MS milliseconds after
//       the one before was handed to it (0 is none), and lets the call go
//       ahead MS milliseconds after the last
//   at_syscall read|write|default|list N swaphold PATH_A PATH_B MS PROGRAM [ARG...]
//       a race of two threads' pairs: until the moment, only the first thread
//       to make an attribute call while the program has more than one makes
//       them; any other is stopped before its first (for MS milliseconds at
//       most), so it has read and written no list yet. At the moment the
//       paths are exchanged and those threads go on, while the thread that
//       makes the call is kept stopped before it until another has finished
//       writing a default list (a directory's whole pair), or every other
//       one has only waited in a lock call for a while (it waits on the held
//       one), or MS milliseconds have passed
// N = 0 never acts. Ends with the program's exit status (128 + the signal
// when a signal ended it). Prints on standard error whether it acted and how
// many attribute reads and writes the program made by name ("path"),
// relative to a directory descriptor ("at") and on a descriptor of the
// entry itself ("fd"); after a swaphold, also what ended the hold.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <cstring>
#include <vector>
#include <ctime>

#if defined(__aarch64__)
#include <elf.h>
#include <sys/uio.h>

#include <cstdint>
#elif !defined(__x86_64__)
#error "at_syscall skips a call and sets its result only on x86_64 and aarch64"
#endif

namespace {

// The registers of a program stopped at a system call: skipping the call on
// its way in, and setting its result on its way out.
#if defined(__x86_64__)
// The kernel skips a call whose number is -1.
void SkipCall(pid_t pid) {
  user_regs_struct regs;
  ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
  regs.orig_rax = static_cast<unsigned long long>(-1);
  ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
}

void SetResult(pid_t pid, long result) {
  user_regs_struct regs;
  ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
  regs.rax = static_cast<unsigned long long>(result);
  ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
}
#elif defined(__aarch64__)
// The call's number has a register set of its own; -1 makes the kernel skip
// the call (x0 keeps what it had, so the result is set on the way out).
void SkipCall(pid_t pid) {
  int number = -1;
  iovec io = {&number, sizeof number};
  void* const set = reinterpret_cast<void*>(static_cast<uintptr_t>(NT_ARM_SYSTEM_CALL));
  ptrace(PTRACE_SETREGSET, pid, set, &io);
}

// The result is x0 of the general registers (NT_PRSTATUS).
void SetResult(pid_t pid, long result) {
  user_regs_struct regs;
  iovec io = {&regs, sizeof regs};
  void* const set = reinterpret_cast<void*>(static_cast<uintptr_t>(NT_PRSTATUS));
  if (ptrace(PTRACE_GETREGSET, pid, set, &io) != 0) return;
  regs.regs[0] = static_cast<unsigned long long>(result);
  ptrace(PTRACE_SETREGSET, pid, set, &io);
}
#endif

enum Kind { kOther, kReadByPath, kReadAt, kReadByFd, kWriteByPath, kWriteAt, kWriteByFd, kList };

Kind KindOf(long nr) {
  switch (nr) {
    case SYS_getxattr: case SYS_lgetxattr: return kReadByPath;
    case SYS_fgetxattr: return kReadByFd;
    case 464: return kReadAt;  // getxattrat
    case SYS_setxattr: case SYS_lsetxattr:
    case SYS_removexattr: case SYS_lremovexattr: return kWriteByPath;
    case SYS_fsetxattr: case SYS_fremovexattr: return kWriteByFd;
    case SYS_getdents64: return kList;
    case 463: case 466: return kWriteAt;  // setxattrat, removexattrat
    default: return kOther;
  }
}

// Whether the write call names the default list: the second moment of a
// directory's pair, its first write (when its access list changed) already
// made.
bool NamesDefaultList(pid_t tid, long nr, const __uint64_t* args) {
  const bool at = nr == 463 || nr == 466;  // setxattrat, removexattrat: the name is the fourth
  char name[32] = {};
  iovec local = {name, sizeof name - 1};
  iovec remote = {reinterpret_cast<void*>(static_cast<uintptr_t>(args[at ? 3 : 1])),
                  sizeof name - 1};
  if (process_vm_readv(tid, &local, 1, &remote, 1, 0) < 0) return false;
  return strcmp(name, "system.posix_acl_default") == 0;
}

// Whether a thread inside the call may be waiting on another thread: a lock
// of the program's own (futex) or of a file.
bool MayWaitOnAnother(long nr, const __uint64_t* args) {
  if (nr == SYS_futex || nr == SYS_flock) return true;
#ifdef SYS_futex_waitv
  if (nr == SYS_futex_waitv) return true;
#endif
  return nr == SYS_fcntl && (args[1] == F_SETLKW || args[1] == F_OFD_SETLKW);
}

long MsSince(const timespec& since) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

// How long every other thread that has made a counted call must have done
// nothing but wait in lock calls (a wait that times out and begins again is
// still waiting) before the held thread is taken to be the one they wait on.
// Threads that make none (a sanitizer's own) neither hold the release back
// nor allow it.
constexpr long kQuietMs = 200;

int Usage() {
  fprintf(stderr, "usage: at_syscall read|write|default|list N swap A B | signal SIGNO |"
                  " fail ERRNO COUNT | hold SIGNO MS | swaphold A B MS PROGRAM [ARG...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (strcmp(argv[1], "read") != 0 && strcmp(argv[1], "write") != 0 &&
                    strcmp(argv[1], "default") != 0 && strcmp(argv[1], "list") != 0)) {
    return Usage();
  }
  const bool onWrite = strcmp(argv[1], "write") == 0;
  const bool onDefault = strcmp(argv[1], "default") == 0;
  const bool onList = strcmp(argv[1], "list") == 0;
  const long when = atol(argv[2]);
  const char* action = argv[3];
  const bool hold = strcmp(action, "hold") == 0;
  const bool swapHold = strcmp(action, "swaphold") == 0;
  const int operands = strcmp(action, "signal") == 0 ? 1 : swapHold ? 3 : 2;
  if ((strcmp(action, "swap") != 0 && strcmp(action, "signal") != 0 &&
       strcmp(action, "fail") != 0 && !hold && !swapHold) ||
      argc < 5 + operands) {
    return Usage();
  }
  const long holdMs = hold ? atol(argv[5]) : swapHold ? atol(argv[6]) : 0;
  std::vector<int> holdSignals;  // sent one after another, holdMs apart
  for (const char* s = argv[4]; hold && *s != '\0'; s = strchr(s, ',') ? strchr(s, ',') + 1 : "") {
    holdSignals.push_back(atoi(s));
  }
  pid_t held = 0;  // the thread kept stopped at the call
  size_t heldSignalsSent = 0;
  int awaited = 0;        // the signal sent and not yet handed to the program
  timespec heldSince = {};  // since the hold began, or the last signal was handed on
  // swaphold: the one thread let on before the moment, the others stopped
  // at their first attribute call, and what each thread is inside.
  bool gateOpen = swapHold;
  pid_t gateOwner = 0;
  std::set<pid_t> gated;
  size_t everGated = 0;
  timespec gatedSince = {};
  std::set<pid_t> live;
  std::set<pid_t> callers;         // threads that have made a counted call
  std::set<pid_t> waiting;         // inside a call that may wait on another thread
  std::set<pid_t> writingDefault;  // inside a write of a default list
  timespec lastOtherWork = {};     // a stop of another caller than the held one, not a wait's
  const char* heldUntil = "the program's end";
  // An exchange waits for the calls counted before its moment to be carried
  // out: another thread let go into one may not have run it yet. Until then
  // the thread at the moment, and any that comes to a counted call after
  // it, stays stopped.
  std::set<pid_t> inside;  // let go into a counted call, not yet out of it
  bool exchangePending = false;
  pid_t exchanger = 0;
  std::vector<pid_t> after;  // stopped at a counted call after the moment
  const int failErrno = strcmp(action, "fail") == 0 ? atoi(argv[4]) : 0;
  long failsLeft = failErrno != 0 ? atol(argv[5]) : 0;
  char** program = argv + 4 + operands;

  const pid_t pid = fork();
  if (pid == 0) {
    // The program starts as from a terminal: every signal at its default,
    // none blocked.
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // LeakSanitizer cannot work in a traced process: a sanitized program
    // runs here without it.
    std::string asan = getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execvp(program[0], program);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Every thread of the program is followed: its calls count wherever they
  // are made.
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE);
  long counts[8] = {};
  long seen = 0;
  int acted = 0;
  std::set<pid_t> known = {pid};
  live.insert(pid);
  std::set<pid_t> failing;  // threads stopped at a call this run fails
  int programStatus = 0;
  auto releaseHeld = [&](const char* why) {
    ptrace(PTRACE_SYSCALL, held, nullptr, nullptr);
    held = 0;
    heldUntil = why;
  };
  auto releaseGated = [&] {
    for (const pid_t t : gated) ptrace(PTRACE_SYSCALL, t, nullptr, nullptr);
    gated.clear();
    gateOpen = false;
  };
  auto exchangeOnceDone = [&] {
    if (!exchangePending || !inside.empty()) return;
    exchangePending = false;
    if (syscall(SYS_renameat2, AT_FDCWD, argv[4], AT_FDCWD, argv[5], 2 /* RENAME_EXCHANGE */) !=
        0) {
      perror("at_syscall: renameat2");
    }
    if (swapHold) {
      held = exchanger;
      clock_gettime(CLOCK_MONOTONIC, &heldSince);
      releaseGated();
    } else {
      ptrace(PTRACE_SYSCALL, exchanger, nullptr, nullptr);
    }
    for (const pid_t t : after) ptrace(PTRACE_SYSCALL, t, nullptr, nullptr);
    after.clear();
  };
  ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
  for (;;) {
    const pid_t tid =
        waitpid(-1, &status, __WALL | (held != 0 || !gated.empty() ? WNOHANG : 0));
    if (tid == 0 && swapHold) {
      // No thread stopped meanwhile.
      if (!gated.empty() && MsSince(gatedSince) >= holdMs) releaseGated();
      if (held != 0) {
        bool othersWait = false;
        for (const pid_t t : callers) {
          if (t == held) continue;
          othersWait = waiting.count(t) > 0;
          if (!othersWait) break;
        }
        if (MsSince(heldSince) >= holdMs) {
          releaseHeld("the time given");
        } else if (othersWait && MsSince(lastOtherWork) >= kQuietMs) {
          releaseHeld("no other thread could go on");
        }
      }
      usleep(1000);
      continue;
    }
    if (tid == 0) {
      // The other threads run on while one is held: each signal holdMs
      // after the one before was handed to the program, the held call
      // itself holdMs after the last.
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long ms = (now.tv_sec - heldSince.tv_sec) * 1000 +
                      (now.tv_nsec - heldSince.tv_nsec) / 1000000;
      if (awaited == 0 && ms >= holdMs) {
        if (heldSignalsSent < holdSignals.size()) {
          awaited = holdSignals[heldSignalsSent++];
          kill(pid, awaited);
          if (awaited == 0) heldSince = now;  // no signal at all
        } else {
          ptrace(PTRACE_SYSCALL, held, nullptr, nullptr);
          held = 0;
        }
      }
      usleep(1000);
      continue;
    }
    if (tid < 0) break;  // no thread is left
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (tid == pid) programStatus = status;
      if (tid == held) held = 0;
      failing.erase(tid);
      live.erase(tid);
      gated.erase(tid);
      waiting.erase(tid);
      writingDefault.erase(tid);
      callers.erase(tid);
      inside.erase(tid);
      exchangeOnceDone();
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    live.insert(tid);
    int pass = 0;
    bool work = tid != held;  // unless it is a wait's call
    bool counted = false;     // a counted call that the thread goes into
    if (known.insert(tid).second && stop == SIGSTOP) {
      // A new thread's first stop: it goes on as traced.
    } else if (stop == SIGTRAP) {
      // An event (a new thread, the exec): nothing to pass on. A new thread
      // counts as one from its parent's event, before its own first stop.
      unsigned long newThread = 0;
      if ((status >> 16) == PTRACE_EVENT_CLONE &&
          ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &newThread) == 0) {
        live.insert(static_cast<pid_t>(newThread));
      }
    } else if (stop != (SIGTRAP | 0x80)) {
      pass = stop;  // the program's own signal, passed on
      if (pass == awaited) {
        awaited = 0;
        clock_gettime(CLOCK_MONOTONIC, &heldSince);
      }
    } else {
      __ptrace_syscall_info info;
      if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof info), &info) > 0) {
        if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
          work = false;  // what the call did counted when it began
          if (failing.erase(tid) > 0) SetResult(tid, -failErrno);
          if (inside.erase(tid) > 0) exchangeOnceDone();
          waiting.erase(tid);
          // Another thread's pair is written whole: the held one may go on.
          if (writingDefault.erase(tid) > 0 && held != 0 && swapHold) {
            releaseHeld("another thread wrote a default list");
          }
        } else if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
          const long nr = static_cast<long>(info.entry.nr);
          const Kind kind = KindOf(nr);
          ++counts[kind];
          if (kind != kOther) callers.insert(tid);
          const bool write = kind == kWriteByPath || kind == kWriteAt || kind == kWriteByFd;
          const bool read = kind == kReadByPath || kind == kReadAt || kind == kReadByFd;
          if (swapHold) {
            if (MayWaitOnAnother(nr, info.entry.args)) {
              waiting.insert(tid);
              work = false;
            } else {
              waiting.erase(tid);
            }
            if (write && NamesDefaultList(tid, nr, info.entry.args)) writingDefault.insert(tid);
          }
          const bool wanted =
              onList      ? kind == kList
              : onDefault ? write && NamesDefaultList(tid, info.entry.nr, info.entry.args)
              : onWrite   ? write
                          : read;
          if (wanted) ++seen;
          if (wanted && when != 0 && seen >= when) {
            if (failsLeft > 0) {
              // Skipped by the kernel; its result is set on the way out.
              SkipCall(tid);
              failing.insert(tid);
              --failsLeft;
              acted = 1;
            } else if (seen == when && failErrno == 0) {
              acted = 1;
              if (hold) {
                held = tid;
                clock_gettime(CLOCK_MONOTONIC, &heldSince);
                continue;  // not resumed: the loop lets it go on later
              } else if (operands == 1) {
                kill(pid, atoi(argv[4]));
              } else {
                exchanger = tid;
                exchangePending = true;
                writingDefault.erase(tid);  // its own write is not the others'
                exchangeOnceDone();
                continue;  // let go with the exchange
              }
            }
          }
          if (exchangePending && kind != kOther) {
            after.push_back(tid);
            continue;  // let go with the exchange
          }
          if (gateOpen && (read || write)) {
            // Only one thread makes attribute calls until the moment.
            if (gateOwner == 0 && live.size() > 1) {
              gateOwner = tid;
            } else if (gateOwner != 0 && tid != gateOwner) {
              if (gated.empty()) clock_gettime(CLOCK_MONOTONIC, &gatedSince);
              gated.insert(tid);
              ++everGated;
              waiting.erase(tid);
              writingDefault.erase(tid);
              continue;  // resumed at the moment
            }
          }
          counted = kind != kOther;
        }
      }
    }
    if (work && callers.count(tid) > 0) clock_gettime(CLOCK_MONOTONIC, &lastOtherWork);
    if (counted) inside.insert(tid);
    ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
  }
  status = programStatus;
  if (swapHold && acted) {
    fprintf(stderr, "threads stopped before the moment %zu; held until %s\n", everGated,
            heldUntil);
  }
  fprintf(stderr, "acted %d; reads: path %ld, at %ld, fd %ld; writes: path %ld, at %ld, fd %ld\n",
          acted, counts[kReadByPath], counts[kReadAt], counts[kReadByFd], counts[kWriteByPath],
          counts[kWriteAt], counts[kWriteByFd]);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
