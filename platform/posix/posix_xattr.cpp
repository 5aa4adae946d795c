#include "platform/posix/posix_xattr.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/posix/posix_mode.h"

const char kAccessAcl[] = "system.posix_acl_access";
const char kDefaultAcl[] = "system.posix_acl_default";

namespace {

// Linux 6.13 gave every architecture these numbers; the C library may not
// know them yet.
#ifndef SYS_setxattrat
#define SYS_setxattrat 463
#endif
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
#ifndef SYS_removexattrat
#define SYS_removexattrat 466
#endif

struct XattrArgs {  // the kernel's struct xattr_args
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

ssize_t GetAt(int dirFd, const char* leaf, const char* attribute, void* value, size_t size) {
  XattrArgs args = {reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
  return syscall(SYS_getxattrat, dirFd, leaf, AT_SYMLINK_NOFOLLOW, attribute, &args, sizeof args);
}

int SetAt(int dirFd, const char* leaf, const char* attribute, const void* value, size_t size) {
  XattrArgs args = {reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
  return static_cast<int>(
      syscall(SYS_setxattrat, dirFd, leaf, AT_SYMLINK_NOFOLLOW, attribute, &args, sizeof args));
}

int RemoveAt(int dirFd, const char* leaf, const char* attribute) {
  return static_cast<int>(syscall(SYS_removexattrat, dirFd, leaf, AT_SYMLINK_NOFOLLOW, attribute));
}

// Whether the probe's answer shows the call at work: a size, or a reason
// that only the call itself gives. A filter's refusal (ENOSYS, EPERM,
// EACCES, ...) shows nothing.
bool ShowsTheCall(ssize_t result, int err) {
  return result >= 0 || err == ENODATA || err == ERANGE || err == EOPNOTSUPP;
}

// Whether a thread may stand in a directory of its own: fchdir into the
// current directory itself, and a current directory apart from the other
// threads' (unshare, a no-op while the process has one thread).
bool CanStandIn() {
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return false;
  const bool works = fchdir(here) == 0 && unshare(CLONE_FS) == 0;
  close(here);
  return works;
}

// Whether a directory descriptor's /proc/self/fd name leads to it.
bool ProcNamesWork() {
  const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return false;
  char name[32];
  snprintf(name, sizeof name, "/proc/self/fd/%d/", root);
  struct stat named;
  struct stat held;
  const bool works = stat(name, &named) == 0 && fstat(root, &held) == 0 &&
                     named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  close(root);
  return works;
}

ReachWay ProbeReachWay() {
  const int saved = errno;
  char none;
  ReachWay way = kReachNone;
  const ssize_t probe = GetAt(AT_FDCWD, "/", kAccessAcl, &none, 0);
  if (ShowsTheCall(probe, errno)) {
    way = kReachAt;
  } else if (CanStandIn()) {
    way = kReachStandingIn;
  } else if (ProcNamesWork()) {
    way = kReachProcName;
  }
  errno = saved;
  return way;
}

}  // namespace

ReachWay ChosenReachWay() {
  static const ReachWay way = ProbeReachWay();
  return way;
}

bool UseAtCalls() { return ChosenReachWay() == kReachAt; }

bool EntryPlace::Find(const char* name) {
  self_.reset();
  dir_ = ResolveParent(name, &leaf_);
  return dir_ != nullptr;
}

bool EntryPlace::FindDirectory(const char* name) {
  dir_.reset();
  self_ = ResolveDirectory(name, strlen(name));
  if (self_ != nullptr && !self_->Readable()) {
    // An O_PATH descriptor takes no attribute calls.
    self_.reset();
    errno = EACCES;
  }
  return self_ != nullptr;
}

bool EntryPlace::MayBeDirectory() const {
  if (self_ != nullptr || dir_ == nullptr || leaf_ == ".") return true;
  return dir_->MayHoldDirectory(leaf_);
}

int EntryPlace::Identify(dev_t* dev, ino_t* ino) const {
  if (self_ != nullptr) return self_->Identify(dev, ino) ? 1 : 0;
  struct stat st;
  if (!Stat(&st)) return 0;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return 1;
}

int EntryPlace::Stat(struct stat* st) const {
  if (self_ != nullptr) return fstat(self_->Fd(), st) == 0 ? 1 : 0;
  return fstatat(dir_->Fd(), leaf_.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
}


int EntryPlace::Explain(int result) const {
  if (result >= 0 || errno != EOPNOTSUPP) return result;
  struct stat st;
  if (Stat(&st) && IsLinkMode(st.st_mode)) {
    errno = ELOOP;
  } else {
    errno = EOPNOTSUPP;
  }
  return result;
}

bool EntryPlace::Reach(std::string* name) const {
  if (ChosenReachWay() == kReachStandingIn && CanEnterDirectories()) {
    *name = leaf_;
    return EnterDirectory(dir_);
  }
  // A thread that shares the process's current directory names the entry
  // through its parent's descriptor instead: still one name below the held
  // directory, with no link above it followed.
  char dir[32];
  snprintf(dir, sizeof dir, "/proc/self/fd/%d/", dir_->Fd());
  *name = dir + leaf_;
  return true;
}

ssize_t EntryPlace::Get(const char* attribute, void* value, size_t size) const {
  ssize_t got;
  if (self_ != nullptr) {
    got = fgetxattr(self_->Fd(), attribute, value, size);
  } else if (UseAtCalls()) {
    got = GetAt(dir_->Fd(), leaf_.c_str(), attribute, value, size);
  } else {
    std::string name;
    if (!Reach(&name)) return -1;
    got = lgetxattr(name.c_str(), attribute, value, size);
  }
  return got >= 0 ? got : Explain(-1);
}

int EntryPlace::Set(const char* attribute, const void* value, size_t size) const {
  if (self_ != nullptr) return Explain(fsetxattr(self_->Fd(), attribute, value, size, 0));
  if (UseAtCalls()) return Explain(SetAt(dir_->Fd(), leaf_.c_str(), attribute, value, size));
  std::string name;
  if (!Reach(&name)) return -1;
  return Explain(lsetxattr(name.c_str(), attribute, value, size, 0));
}

int EntryPlace::Remove(const char* attribute) const {
  int result;
  if (self_ != nullptr) {
    result = Explain(fremovexattr(self_->Fd(), attribute));
  } else if (UseAtCalls()) {
    result = Explain(RemoveAt(dir_->Fd(), leaf_.c_str(), attribute));
  } else {
    std::string name;
    result = Reach(&name) ? Explain(lremovexattr(name.c_str(), attribute)) : -1;
  }
  return result != 0 && errno == ENODATA ? 0 : result;
}

int EntryPlace::ChangePermissions(mode_t perms) const {
  if (self_ != nullptr) {
    struct stat st;
    if (fstat(self_->Fd(), &st) != 0) return -1;
    return fchmod(self_->Fd(), (st.st_mode & 07000) | (perms & 0777));
  }
  // No chmod refuses a link in the last component before Linux 6.6: a
  // descriptor of the entry itself, opened without following one, and its
  // /proc name serve on every kernel. The special bits kept are that very
  // entry's.
  const int fd = openat(dir_->Fd(), leaf_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int result = -1;
  if (fstat(fd, &st) != 0) {
    // errno is fstat's
  } else if (IsLinkMode(st.st_mode)) {
    errno = ELOOP;
  } else {
    char name[32];
    snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    result = chmod(name, (st.st_mode & 07000) | (perms & 0777));
  }
  const int err = errno;
  close(fd);
  errno = err;
  return result;
}
