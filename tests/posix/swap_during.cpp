// Runs a program under ptrace and exchanges two paths at an exact moment of
// it: just before the kernel carries out its Nth read or write of an
// extended attribute. A race made deterministic, for the tests.
//   swap_during read|write N PATH_A PATH_B PROGRAM [ARG...]
// Ends with the program's exit status. Prints on standard error how many
// attribute reads and writes it made by name ("path") and relative to a
// directory descriptor ("at").
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind { kOther, kReadByPath, kReadAt, kWriteByPath, kWriteAt };

Kind KindOf(long nr) {
  switch (nr) {
    case SYS_getxattr: case SYS_lgetxattr: case SYS_fgetxattr: return kReadByPath;
    case 464: return kReadAt;  // getxattrat
    case SYS_setxattr: case SYS_lsetxattr: case SYS_fsetxattr:
    case SYS_removexattr: case SYS_lremovexattr: case SYS_fremovexattr: return kWriteByPath;
    case 463: case 466: return kWriteAt;  // setxattrat, removexattrat
    default: return kOther;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || (strcmp(argv[1], "read") != 0 && strcmp(argv[1], "write") != 0)) {
    fprintf(stderr, "usage: swap_during read|write N PATH_A PATH_B PROGRAM [ARG...]\n");
    return 2;
  }
  const bool onWrite = strcmp(argv[1], "write") == 0;
  const long when = atol(argv[2]);
  const pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  long counts[5] = {};
  long seen = 0;
  bool swapped = false;
  int signal = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    signal = 0;
    if (waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info;
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
          info.op != PTRACE_SYSCALL_INFO_ENTRY) {
        continue;
      }
      const Kind kind = KindOf(static_cast<long>(info.entry.nr));
      ++counts[kind];
      const bool wanted = onWrite ? (kind == kWriteByPath || kind == kWriteAt)
                                  : (kind == kReadByPath || kind == kReadAt);
      if (wanted && ++seen == when && !swapped) {
        swapped = true;
        if (syscall(SYS_renameat2, AT_FDCWD, argv[3], AT_FDCWD, argv[4], 2 /* RENAME_EXCHANGE */) != 0) {
          perror("swap_during: renameat2");
        }
      }
    } else if (stop != SIGTRAP) {
      signal = stop;  // the program's own signal, passed on
    }
  }
  fprintf(stderr, "swapped %d; reads: path %ld, at %ld; writes: path %ld, at %ld\n", swapped ? 1 : 0,
          counts[kReadByPath], counts[kReadAt], counts[kWriteByPath], counts[kWriteAt]);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
