// The ACL attributes of one entry, named by its parent directory's held
// descriptor and its name, never following a link in that name.
//
// Where the kernel has the *xattrat calls (Linux 6.13), they act relative to
// the parent directly. Elsewhere an O_PATH descriptor of the entry itself,
// opened without following a link, is read and written through its
// /proc/self/fd name. Which of the two serves is decided once per run.
#ifndef ACLGRAFT_PLATFORM_POSIX_POSIX_XATTR_H
#define ACLGRAFT_PLATFORM_POSIX_POSIX_XATTR_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

extern const char kAccessAcl[];   // system.posix_acl_access
extern const char kDefaultAcl[];  // system.posix_acl_default

// true when the *xattrat calls serve this run.
bool UseAtCalls();

// The place of one entry: its parent directory and its name there, and, on
// the fallback, the entry's own O_PATH descriptor (-1 until opened).
class EntryPlace {
 public:
  EntryPlace() = default;
  ~EntryPlace() { Drop(); }
  EntryPlace(const EntryPlace&) = delete;
  EntryPlace& operator=(const EntryPlace&) = delete;

  // Names the entry leaf of the directory dirFd, which the caller keeps
  // open; whatever was held before is let go.
  void Reset(int dirFd, const char* leaf);
  const std::string& Leaf() const { return leaf_; }

  // The entry's own status, not following a link. 0 with errno set.
  int Stat(struct stat* st);

  // The attribute's value into value (size bytes of room): its length, or
  // -1 with errno set (ENODATA when the entry has no such attribute; ELOOP
  // when the entry is a link).
  ssize_t Get(const char* attribute, void* value, size_t size);
  // 0 on success, -1 with errno set (ELOOP for a link).
  int Set(const char* attribute, const void* value, size_t size);
  // Removing an attribute that is not there succeeds.
  int Remove(const char* attribute);
  // Sets the entry's mode, for a file system without ACLs. 0, or -1 with
  // errno set (ELOOP for a link).
  int ChangeMode(mode_t mode);

 private:
  // The entry's own descriptor (the fallback's way, and a mode change's),
  // opened and checked on first use: a link is refused there, before its
  // /proc name is ever used.
  const char* Held();
  // What an attribute call's EOPNOTSUPP means: a link is told as ELOOP.
  int Explain(int result);
  void Drop();

  int dirFd_ = -1;
  std::string leaf_;
  int entryFd_ = -1;
  struct stat entrySt_ = {};
  char procName_[32] = {};
};

#endif
