#include "platform/posix/posix_xattr.h"

#include "platform/posix/posix_checked_entry.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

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

}  // namespace

bool UseAtCalls() {
  // Decided by the first call: a kernel without them says ENOSYS.
  static const bool available = [] {
    char none;
    return GetAt(AT_FDCWD, "/", kAccessAcl, &none, 0) >= 0 || errno != ENOSYS;
  }();
  return available;
}

void EntryPlace::Reset(int dirFd, const char* leaf) {
  Drop();
  dirFd_ = dirFd;
  leaf_ = leaf;
}

void EntryPlace::Drop() {
  if (entryFd_ >= 0) {
    const int saved = errno;
    close(entryFd_);
    errno = saved;
  }
  entryFd_ = -1;
}

const char* EntryPlace::Held() {
  if (entryFd_ < 0) {
    const int fd = openat(dirFd_, leaf_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    entryFd_ = fd;
    if (fstat(fd, &entrySt_) != 0) {
      Drop();
      return nullptr;
    }
    snprintf(procName_, sizeof procName_, "/proc/self/fd/%d", fd);
  }
  if (IsLinkMode(entrySt_.st_mode)) {
    errno = ELOOP;
    return nullptr;
  }
  return procName_;
}

int EntryPlace::Stat(struct stat* st) {
  if (UseAtCalls()) return fstatat(dirFd_, leaf_.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
  if (Held() == nullptr && errno != ELOOP) return 0;
  *st = entrySt_;
  return 1;
}

int EntryPlace::Explain(int result) {
  if (result >= 0 || errno != EOPNOTSUPP) return result;
  struct stat st;
  if (fstatat(dirFd_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && IsLinkMode(st.st_mode)) {
    errno = ELOOP;
  } else {
    errno = EOPNOTSUPP;
  }
  return result;
}

ssize_t EntryPlace::Get(const char* attribute, void* value, size_t size) {
  if (UseAtCalls()) {
    const ssize_t got = GetAt(dirFd_, leaf_.c_str(), attribute, value, size);
    return got >= 0 ? got : Explain(-1);
  }
  const char* name = Held();
  return name == nullptr ? -1 : getxattr(name, attribute, value, size);
}

int EntryPlace::Set(const char* attribute, const void* value, size_t size) {
  if (UseAtCalls()) return Explain(SetAt(dirFd_, leaf_.c_str(), attribute, value, size));
  const char* name = Held();
  return name == nullptr ? -1 : setxattr(name, attribute, value, size, 0);
}

int EntryPlace::ChangeMode(mode_t mode) {
  // No chmod refuses a link in the last component before Linux 6.6: the
  // checked descriptor's name serves on every kernel.
  const char* name = Held();
  return name == nullptr ? -1 : chmod(name, mode);
}

int EntryPlace::Remove(const char* attribute) {
  int result;
  if (UseAtCalls()) {
    result = Explain(RemoveAt(dirFd_, leaf_.c_str(), attribute));
  } else {
    const char* name = Held();
    result = name == nullptr ? -1 : removexattr(name, attribute);
  }
  return result != 0 && errno == ENODATA ? 0 : result;
}
