// Runs a program under ptrace and acts at an exact moment of it: just before
// the kernel carries out its Nth read or write of an extended attribute
// ("default": its Nth write of a default list, the second of a directory's
// pair; "list": its Nth read of a directory's entries). A race, a fault or
// an interrupt made deterministic, for the tests.
//   at_syscall read|write|default|list N swap PATH_A PATH_B PROGRAM [ARG...]
//       exchanges the two paths (renameat2 RENAME_EXCHANGE)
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
// N = 0 never acts. Ends with the program's exit status (128 + the signal
// when a signal ended it). Prints on standard error whether it acted and how
// many attribute reads and writes the program made by name ("path"),
// relative to a directory descriptor ("at") and on a descriptor of the
// entry itself ("fd").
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

int Usage() {
  fprintf(stderr, "usage: at_syscall read|write|default|list N swap A B | signal SIGNO |"
                  " fail ERRNO COUNT | hold SIGNO MS PROGRAM [ARG...]\n");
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
  const int operands = strcmp(action, "signal") == 0 ? 1 : 2;
  if ((strcmp(action, "swap") != 0 && strcmp(action, "signal") != 0 &&
       strcmp(action, "fail") != 0 && !hold) ||
      argc < 5 + operands) {
    return Usage();
  }
  const long holdMs = hold ? atol(argv[5]) : 0;
  std::vector<int> holdSignals;  // sent one after another, holdMs apart
  for (const char* s = argv[4]; hold && *s != '\0'; s = strchr(s, ',') ? strchr(s, ',') + 1 : "") {
    holdSignals.push_back(atoi(s));
  }
  pid_t held = 0;  // the thread kept stopped at the call
  size_t heldSignalsSent = 0;
  int awaited = 0;        // the signal sent and not yet handed to the program
  timespec heldSince = {};  // since the hold began, or the last signal was handed on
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
  std::set<pid_t> failing;  // threads stopped at a call this run fails
  int programStatus = 0;
  ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
  for (;;) {
    const pid_t tid = waitpid(-1, &status, __WALL | (held != 0 ? WNOHANG : 0));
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
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    int pass = 0;
    if (known.insert(tid).second && stop == SIGSTOP) {
      // A new thread's first stop: it goes on as traced.
    } else if (stop == SIGTRAP) {
      // An event (a new thread, the exec): nothing to pass on.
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
          if (failing.erase(tid) > 0) SetResult(tid, -failErrno);
        } else if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
          const Kind kind = KindOf(static_cast<long>(info.entry.nr));
          ++counts[kind];
          const bool write = kind == kWriteByPath || kind == kWriteAt || kind == kWriteByFd;
          const bool read = kind == kReadByPath || kind == kReadAt || kind == kReadByFd;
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
              } else if (syscall(SYS_renameat2, AT_FDCWD, argv[4], AT_FDCWD, argv[5],
                                 2 /* RENAME_EXCHANGE */) != 0) {
                perror("at_syscall: renameat2");
              }
            }
          }
        }
      }
    }
    ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
  }
  status = programStatus;
  fprintf(stderr, "acted %d; reads: path %ld, at %ld, fd %ld; writes: path %ld, at %ld, fd %ld\n",
          acted, counts[kReadByPath], counts[kReadAt], counts[kReadByFd], counts[kWriteByPath],
          counts[kWriteAt], counts[kWriteByFd]);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
