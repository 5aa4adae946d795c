// The ACL attributes of one entry, named by its parent directory, held, and
// its name there, never following a link in that name.
//
// Where the kernel has the *xattrat calls (Linux 6.13), they act relative to
// the parent directly. Elsewhere the thread stands in the parent (fchdir;
// under -j each thread has a current directory of its own, by unshare) and
// the l-calls take the bare name: a name without a '/' passes no link above
// it, and the l-calls do not follow the entry itself. Where a filter of
// system calls refuses that, the l-calls take the parent descriptor's
// /proc/self/fd name and the leaf. Which way serves is decided once per
// run, by what works, before anything is read, and is the same for every
// thread.
#ifndef ACLGRAFT_PLATFORM_POSIX_POSIX_XATTR_H
#define ACLGRAFT_PLATFORM_POSIX_POSIX_XATTR_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/posix/posix_tree.h"

extern const char kAccessAcl[];   // system.posix_acl_access
extern const char kDefaultAcl[];  // system.posix_acl_default

enum ReachWay { kReachAt, kReachStandingIn, kReachProcName, kReachNone };

// The way that serves this run, probed by the first call, while the process
// has one thread: only an answer that shows a call at work counts (a filter
// of system calls may answer ENOSYS, EPERM or anything else for a call it
// does not know).
ReachWay ChosenReachWay();

// true when the *xattrat calls serve this run.
bool UseAtCalls();

// The place of one entry: its parent directory, held, and its name there;
// or, for a directory, the directory itself, held.
class EntryPlace {
 public:
  EntryPlace() = default;

  // The place of name's entry, by the rule of posix_tree.h. false with errno
  // set when the directory that holds it cannot be reached.
  bool Find(const char* name);

  // The place of name's entry when it is a directory that may be read: the
  // directory itself, the one the walk holds to descend into it or opened
  // from its held parent without following a link. Every call then acts on
  // that one directory, whatever is renamed meanwhile. false with errno set
  // (ENOTDIR: no directory; ELOOP: a link; EACCES: it can only be named).
  bool FindDirectory(const char* name);

  // Whether the place is the directory itself (FindDirectory).
  bool IsDirectory() const { return self_ != nullptr; }
  // false only when the entry, found by Find, is surely no directory (its
  // parent's listing says so).
  bool MayBeDirectory() const;


  // The entry's own status, not following a link. 0 with errno set.
  int Stat(struct stat* st) const;
  // Its device and inode; for a directory itself asked of the system once.
  // 0 with errno set.
  int Identify(dev_t* dev, ino_t* ino) const;

  // The attribute's value into value (size bytes of room): its length, or
  // -1 with errno set (ENODATA when the entry has no such attribute; ELOOP
  // when the entry is a link).
  ssize_t Get(const char* attribute, void* value, size_t size) const;
  // 0 on success, -1 with errno set (ELOOP for a link).
  int Set(const char* attribute, const void* value, size_t size) const;
  // Removing an attribute that is not there succeeds.
  int Remove(const char* attribute) const;
  // Gives the entry the permission bits perms, for a file system without
  // ACLs; its setuid, setgid and sticky bits stay. The bits are read from,
  // and the mode written through, one descriptor of the entry. 0, or -1 with
  // errno set (ELOOP for a link).
  int ChangePermissions(mode_t perms) const;

 private:
  // What an attribute call's EOPNOTSUPP means: a link is told as ELOOP.
  int Explain(int result) const;
  // The name the fallback's l-calls take: the bare leaf, the thread
  // standing in the parent, or where the thread cannot have a current
  // directory of its own, the parent descriptor's /proc name and the leaf.
  // false with errno set.
  bool Reach(std::string* name) const;

  DirectoryRef dir_;
  std::string leaf_;
  DirectoryRef self_;  // the entry itself, when it is a directory
};

#endif
