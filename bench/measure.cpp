// Runs a command and prints "wall_s cpu_s maxrss_kib exit" for it: wall time,
// user and system time of it and every child it waited for, and peak
// resident size of the largest of them. With --split, "wall_s user_s
// system_s maxrss_kib exit": the CPU time as user and system time. With
// --fds, "wall_s cpu_s maxrss_kib fds exit": fds is the most descriptors the
// command held at once (the three standard ones among them), as seen by
// counting /proc/PID/fd every 100 microseconds while it runs; a peak shorter
// than that can be missed, and the counting costs the command a little time.
//   measure [--split | --fds] COMMAND [ARG...]
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

long CountDescriptors(const char* dir) {
  DIR* d = opendir(dir);
  if (d == nullptr) return -1;
  long n = 0;
  while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const bool split = argc > 1 && strcmp(argv[1], "--split") == 0;
  const bool fds = argc > 1 && strcmp(argv[1], "--fds") == 0;
  if (split || fds) {
    --argc;
    ++argv;
  }
  if (argc < 2) return 2;
  timespec start;
  timespec end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage;
  long peak = 0;
  if (fds) {
    char dir[64];
    snprintf(dir, sizeof dir, "/proc/%d/fd", static_cast<int>(pid));
    const timespec pause = {0, 100000};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      const long n = CountDescriptors(dir);
      if (n > peak) peak = n;
      nanosleep(&pause, nullptr);
    }
  } else {
    wait4(pid, &status, 0, &usage);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  auto seconds = [](long whole, long part, double perSecond) {
    return static_cast<double>(whole) + static_cast<double>(part) / perSecond;
  };
  const double wall = seconds(end.tv_sec - start.tv_sec, end.tv_nsec - start.tv_nsec, 1e9);
  const double user = seconds(usage.ru_utime.tv_sec, usage.ru_utime.tv_usec, 1e6);
  const double system = seconds(usage.ru_stime.tv_sec, usage.ru_stime.tv_usec, 1e6);
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (split) {
    printf("%.4f %.4f %.4f %ld %d\n", wall, user, system, usage.ru_maxrss, exitStatus);
  } else if (fds) {
    printf("%.4f %.4f %ld %ld %d\n", wall, user + system, usage.ru_maxrss, peak, exitStatus);
  } else {
    printf("%.4f %.4f %ld %d\n", wall, user + system, usage.ru_maxrss, exitStatus);
  }
  return 0;
}
