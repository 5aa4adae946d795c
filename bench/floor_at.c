/* The descriptor-relative floor: the fewest system calls the job can be done
 * with on Linux 6.13 and later. Copies SRC onto DST and everything below it
 * by name from held directory descriptors: lists each source directory once
 * (getdents64), reads each source entry's attribute values with getxattrat
 * (a stat only where an entry has no access value: its list is its mode),
 * takes the type from the listing, and writes each destination once with
 * setxattrat. It opens directories with O_NOFOLLOW and writes with
 * AT_SYMLINK_NOFOLLOW, and checks nothing else: it gives no link guarantee
 * beyond what those two flags give, reports no names, and stops at nothing.
 *   floor_at SRC DST */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "floor_mode.h"

struct xattr_args_ {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

struct dirent64_ {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

static int failures = 0;
static char value[65536];

/* The kernel allocates and clears a buffer of the size it is offered, so a
 * read offers room for a usual list first and all of it only on ERANGE. */
static long GetAt(int dir, const char* name, const char* attr) {
  struct xattr_args_ a = {(uintptr_t)value, 1024, 0};
  long n = syscall(464, dir, name, AT_SYMLINK_NOFOLLOW, attr, &a, sizeof a);
  if (n >= 0 || errno != ERANGE) return n;
  a.size = sizeof value;
  return syscall(464, dir, name, AT_SYMLINK_NOFOLLOW, attr, &a, sizeof a);
}

static long SetAt(int dir, const char* name, const char* attr, long size) {
  struct xattr_args_ a = {(uintptr_t)value, (uint32_t)size, 0};
  return syscall(463, dir, name, AT_SYMLINK_NOFOLLOW, attr, &a, sizeof a);
}

static void CopyLists(int sdir, const char* sname, int ddir, const char* dname, int isDir) {
  long n = GetAt(sdir, sname, "system.posix_acl_access");
  if (n < 0 && errno == ENODATA) n = FromMode(sdir, sname, value);
  if (n < 0 || SetAt(ddir, dname, "system.posix_acl_access", n) != 0) ++failures;
  if (!isDir) return;
  n = GetAt(sdir, sname, "system.posix_acl_default");
  if (n >= 0) {
    if (SetAt(ddir, dname, "system.posix_acl_default", n) != 0) ++failures;
  } else if (errno != ENODATA ||
             syscall(466, ddir, dname, AT_SYMLINK_NOFOLLOW, "system.posix_acl_default") != 0) {
    ++failures;
  }
}

static void CopyDirectory(int sdir, int ddir) {
  char batch[32768];
  long got;
  while ((got = syscall(SYS_getdents64, sdir, batch, sizeof batch)) > 0) {
    for (long at = 0; at < got;) {
      const struct dirent64_* e = (const struct dirent64_*)(batch + at);
      at += e->d_reclen;
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      const int isDir = e->d_type == DT_DIR;
      if (isDir) {
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int s = openat(sdir, e->d_name, flags);
        const int d = openat(ddir, e->d_name, flags);
        if (s >= 0 && d >= 0) {
          CopyDirectory(s, d);
        } else {
          ++failures;
        }
        if (s >= 0) close(s);
        if (d >= 0) close(d);
      }
      CopyLists(sdir, e->d_name, ddir, e->d_name, isDir);
    }
  }
  if (got < 0) ++failures;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor_at SRC DST\n");
    return 2;
  }
  const int s = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int d = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s < 0 || d < 0) {
    perror("floor_at");
    return 1;
  }
  CopyDirectory(s, d);
  CopyLists(AT_FDCWD, argv[1], AT_FDCWD, argv[2], 1);
  if (failures > 0) fprintf(stderr, "floor_at: %d failures\n", failures);
  return failures > 0;
}
