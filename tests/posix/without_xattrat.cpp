// Runs a program as on a kernel older than Linux 6.13: the *xattrat system
// calls fail with ENOSYS, so that the layer's other way is the one taken.
// With --eperm they fail with EPERM instead, as many filters of system
// calls (containers, service managers) answer for calls they do not know;
// --refuse-fchdir and --refuse-unshare make those calls fail with EPERM too.
//   without_xattrat [--eperm] [--refuse-fchdir] [--refuse-unshare] PROGRAM [ARG...]
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#define THIS_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define THIS_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "no audit architecture known for this machine"
#endif

int main(int argc, char** argv) {
  unsigned answer = ENOSYS;
  bool refuseFchdir = false;
  bool refuseUnshare = false;
  for (; argc > 1 && strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
    if (strcmp(argv[1], "--eperm") == 0) {
      answer = EPERM;
    } else if (strcmp(argv[1], "--refuse-fchdir") == 0) {
      refuseFchdir = true;
    } else if (strcmp(argv[1], "--refuse-unshare") == 0) {
      refuseUnshare = true;
    } else {
      break;
    }
  }
  if (argc < 2) {
    fprintf(stderr, "usage: without_xattrat [--eperm] [--refuse-fchdir] [--refuse-unshare]"
                    " PROGRAM [ARG...]\n");
    return 2;
  }
  // setxattrat 463, getxattrat 464, listxattrat 465, removexattrat 466.
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, THIS_AUDIT_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 463, 0, 2),
      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 466, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | answer),
  };
  // As container runtimes and service managers refuse them.
  for (const auto& refused : {std::make_pair(refuseFchdir, SYS_fchdir),
                              std::make_pair(refuseUnshare, SYS_unshare)}) {
    if (!refused.first) continue;
    const unsigned number = static_cast<unsigned>(refused.second);
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    perror("without_xattrat: seccomp");
    return 126;
  }
  execvp(argv[1], argv + 1);
  perror("without_xattrat: exec");
  return 127;
}
