/* The parallel floor: the calls a pair needs and nothing else, over N
 * threads. Takes the list of pairs made ahead (a line a pair: "d" or "f", the
 * source's path, the destination's path, and the line number of the pair of
 * their parent directories, 0 for none; tab-separated; parents before their
 * entries), and shares it out in runs of 1024 pairs to whichever thread asks
 * next: no walk, no order, no lines. A pair: the source's access list read (a
 * stat where it has none: its list is its mode), the destination's read and
 * compared, written only where it differs; for a directory the same with the
 * default lists (the destination's removed where the source has none).
 * Every call names the entry by its last component from its parent
 * directory, held open, with getxattrat and setxattrat, not following a link
 * (where the kernel has no *xattrat calls, before Linux 6.13, by the whole
 * path with lgetxattr and lsetxattr); like aclgraft and bench/floor_at.c it
 * offers the kernel a 1 KiB buffer first and all of it on ERANGE. Each thread
 * holds the chain of directories above its pair in both trees, as a walk
 * would, opened one component at a time; where its next pair lies elsewhere
 * it closes what it no longer needs and opens the rest (the runs are long so
 * that this is rare). It prints the time of the pairs alone, "wall_s cpu_s":
 * the list is read before its clock starts.
 *   floor_parallel N LIST */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "floor_mode.h"

enum { kRun = 1024, kValue = 65536, kDepth = 256 };

struct xattr_args_ {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

struct Pair {
  const char* source;
  const char* destination;
  const char* sourceName; /* the last component */
  const char* destinationName;
  long parent; /* its index; -1 for none: named by the whole path */
  int depth;   /* 0 for a pair without a parent */
  int directory;
};

struct Job {
  struct Pair* pairs;
  long count;
  atomic_long next;
  int fallback; /* no *xattrat calls in this kernel */
};

/* The directories a thread holds: held[k] is the directory pair at depth k
 * above its current pair, with its two descriptors. */
struct Chain {
  long held[kDepth];
  int source[kDepth];
  int destination[kDepth];
  int count;
};

struct Worker {
  pthread_t thread;
  struct Job* job;
  long failures;
  struct Chain chain;
  char source[kValue];
  char destination[kValue];
};

/* A list's value into BUFFER; -1 with errno as the kernel left it. */
static long Get(const struct Job* job, int at, const char* name, const char* path,
                const char* attr, char* buffer) {
  if (job->fallback) {
    long n = lgetxattr(path, attr, buffer, 1024);
    if (n >= 0 || errno != ERANGE) return n;
    return lgetxattr(path, attr, buffer, kValue);
  }
  struct xattr_args_ a = {(uintptr_t)buffer, 1024, 0};
  long n = syscall(464, at, name, AT_SYMLINK_NOFOLLOW, attr, &a, sizeof a);
  if (n >= 0 || errno != ERANGE) return n;
  a.size = kValue;
  return syscall(464, at, name, AT_SYMLINK_NOFOLLOW, attr, &a, sizeof a);
}

static long Set(const struct Job* job, int at, const char* name, const char* path,
                const char* attr, const char* value, long size) {
  if (job->fallback) return lsetxattr(path, attr, value, (size_t)size, 0);
  struct xattr_args_ a = {(uintptr_t)value, (uint32_t)size, 0};
  return syscall(463, at, name, AT_SYMLINK_NOFOLLOW, attr, &a, sizeof a);
}

static long Remove(const struct Job* job, int at, const char* name, const char* path,
                   const char* attr) {
  if (job->fallback) return lremovexattr(path, attr);
  return syscall(466, at, name, AT_SYMLINK_NOFOLLOW, attr);
}

static long AccessList(const struct Job* job, int at, const char* name, const char* path,
                       char* buffer) {
  const long n = Get(job, at, name, path, "system.posix_acl_access", buffer);
  return n < 0 && errno == ENODATA ? FromMode(at, name, buffer) : n;
}

static int Same(const char* a, long an, const char* b, long bn) {
  return an == bn && memcmp(a, b, (size_t)an) == 0;
}

static void Drop(struct Chain* c, int keep) {
  while (c->count > keep) {
    --c->count;
    close(c->source[c->count]);
    close(c->destination[c->count]);
  }
}

/* Makes the chain end at directory pair DIR, keeping what it shares with
 * the chain held; 0, or -1 where a directory cannot be opened. */
static int Reach(const struct Job* job, struct Chain* c, long dir) {
  long path[kDepth];
  int n = 0;
  int keep = 0;
  for (long a = dir; a >= 0; a = job->pairs[a].parent) {
    const int k = job->pairs[a].depth;
    if (k < c->count && c->held[k] == a) {
      keep = k + 1;
      break;
    }
    if (n == kDepth) return -1;
    path[n++] = a;
  }
  Drop(c, keep);
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  while (n > 0) {
    const struct Pair* p = &job->pairs[path[--n]];
    if (c->count >= kDepth) return -1;
    const int k = c->count;
    const int sourceAt = k == 0 ? AT_FDCWD : c->source[k - 1];
    const int destinationAt = k == 0 ? AT_FDCWD : c->destination[k - 1];
    c->source[k] = openat(sourceAt, p->sourceName, flags);
    if (c->source[k] < 0) return -1;
    c->destination[k] = openat(destinationAt, p->destinationName, flags);
    if (c->destination[k] < 0) {
      close(c->source[k]);
      return -1;
    }
    c->held[k] = path[n];
    c->count = k + 1;
  }
  return 0;
}

static void CopyPair(struct Worker* w, const struct Pair* p) {
  const struct Job* job = w->job;
  const char* attr = "system.posix_acl_access";
  if (p->parent >= 0 && Reach(job, &w->chain, p->parent) != 0) {
    ++w->failures;
    return;
  }
  const int sourceAt = p->parent < 0 ? AT_FDCWD : w->chain.source[w->chain.count - 1];
  const int destinationAt = p->parent < 0 ? AT_FDCWD : w->chain.destination[w->chain.count - 1];
  long s = AccessList(job, sourceAt, p->sourceName, p->source, w->source);
  long d = s < 0 ? -1
                 : AccessList(job, destinationAt, p->destinationName, p->destination,
                              w->destination);
  if (s < 0 || d < 0) {
    ++w->failures;
    return;
  }
  if (!Same(w->source, s, w->destination, d) &&
      Set(job, destinationAt, p->destinationName, p->destination, attr, w->source, s) != 0) {
    ++w->failures;
    return;
  }
  if (!p->directory) return;
  attr = "system.posix_acl_default";
  s = Get(job, sourceAt, p->sourceName, p->source, attr, w->source);
  if (s < 0 && errno != ENODATA) {
    ++w->failures;
    return;
  }
  d = Get(job, destinationAt, p->destinationName, p->destination, attr, w->destination);
  if (d < 0 && errno != ENODATA) {
    ++w->failures;
    return;
  }
  if (s < 0 && d < 0) return;
  if (s < 0) {
    if (Remove(job, destinationAt, p->destinationName, p->destination, attr) != 0) {
      ++w->failures;
    }
  } else if (d < 0 || !Same(w->source, s, w->destination, d)) {
    if (Set(job, destinationAt, p->destinationName, p->destination, attr, w->source, s) !=
        0) {
      ++w->failures;
    }
  }
}

static void Work(struct Worker* w) {
  struct Job* job = w->job;
  for (;;) {
    const long first = atomic_fetch_add(&job->next, kRun);
    if (first >= job->count) return;
    const long end = first + kRun < job->count ? first + kRun : job->count;
    for (long i = first; i < end; ++i) CopyPair(w, &job->pairs[i]);
  }
}

static void* Run(void* arg) {
  struct Worker* w = arg;
  Work(w);
  Drop(&w->chain, 0);
  return NULL;
}

static const char* LastComponent(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == NULL ? path : slash + 1;
}

/* The list read whole and cut in place: the pairs point into it. */
static int ReadList(const char* name, struct Job* job) {
  FILE* f = fopen(name, "r");
  if (f == NULL) return -1;
  size_t size = 0;
  size_t room = 1 << 20;
  char* text = malloc(room);
  size_t got;
  while (text != NULL && (got = fread(text + size, 1, room - size, f)) > 0) {
    size += got;
    if (size == room) text = realloc(text, room *= 2);
  }
  fclose(f);
  if (text == NULL) return -1;
  long lines = 0;
  for (size_t i = 0; i < size; ++i) lines += text[i] == '\n';
  job->pairs = calloc((size_t)lines + 1, sizeof *job->pairs);
  if (job->pairs == NULL) return -1;
  job->count = 0;
  for (char* line = text; line < text + size;) {
    char* end = memchr(line, '\n', (size_t)(text + size - line));
    if (end == NULL) return -1;
    *end = '\0';
    char* tab1 = strchr(line, '\t');
    char* tab2 = tab1 == NULL ? NULL : strchr(tab1 + 1, '\t');
    char* tab3 = tab2 == NULL ? NULL : strchr(tab2 + 1, '\t');
    if (tab3 == NULL) return -1;
    *tab1 = *tab2 = *tab3 = '\0';
    const long parent = atol(tab3 + 1) - 1;
    if (parent < -1 || parent >= job->count || (parent >= 0 && !job->pairs[parent].directory)) {
      return -1;
    }
    struct Pair* p = &job->pairs[job->count++];
    *p = (struct Pair){.source = tab1 + 1,
                       .destination = tab2 + 1,
                       .sourceName = tab1 + 1,
                       .destinationName = tab2 + 1,
                       .parent = parent,
                       .depth = parent < 0 ? 0 : job->pairs[parent].depth + 1,
                       .directory = line[0] == 'd'};
    if (parent >= 0) {
      p->sourceName = LastComponent(p->source);
      p->destinationName = LastComponent(p->destination);
    }
    line = end + 1;
  }
  return 0;
}

static double Seconds(const struct timeval* t) {
  return (double)t->tv_sec + (double)t->tv_usec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 3 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: floor_parallel N LIST\n");
    return 2;
  }
  const int threads = atoi(argv[1]);
  struct Job job = {0};
  if (ReadList(argv[2], &job) != 0) {
    fprintf(stderr, "floor_parallel: cannot read the list of pairs\n");
    return 2;
  }
  struct xattr_args_ probe = {0, 0, 0};
  job.fallback = syscall(464, AT_FDCWD, ".", 0, "user.probe", &probe, sizeof probe) < 0 &&
                 errno == ENOSYS;
  atomic_init(&job.next, 0);
  struct Worker* workers = calloc((size_t)threads, sizeof *workers);
  if (workers == NULL) return 1;
  for (int i = 0; i < threads; ++i) workers[i].job = &job;
  struct timespec start;
  struct timespec end;
  struct rusage before;
  struct rusage after;
  getrusage(RUSAGE_SELF, &before);
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int i = 1; i < threads; ++i) {
    if (pthread_create(&workers[i].thread, NULL, Run, &workers[i]) != 0) return 1;
  }
  Run(&workers[0]);
  long failures = workers[0].failures;
  for (int i = 1; i < threads; ++i) {
    pthread_join(workers[i].thread, NULL);
    failures += workers[i].failures;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  getrusage(RUSAGE_SELF, &after);
  printf("%.4f %.4f\n",
         (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9,
         Seconds(&after.ru_utime) + Seconds(&after.ru_stime) - Seconds(&before.ru_utime) -
             Seconds(&before.ru_stime));
  if (failures > 0) fprintf(stderr, "floor_parallel: %ld failures\n", failures);
  return failures > 0;
}
