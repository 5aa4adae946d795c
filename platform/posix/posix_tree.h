// The directories the walk stands in, held open, and the one rule by which
// the layer turns a name into a place:
//
// - An operand's own directory part (its text up to and including the last
//   '/') is resolved as given, links followed: a link there is the user's
//   choice. It is opened once, when the walk names its operands, and held.
//   An operand that ends in '/' asks for a directory: the whole of it is its
//   directory part, and the entry it names is that directory itself.
// - Every other component of a name is reached from the held descriptor of
//   its parent directory, one component at a time, never following a link.
//   A directory of either tree swapped for a link at any moment thus either
//   leaves the walk in the directory it already holds, or makes the next
//   operation below it fail with ELOOP: nothing outside is ever reached.
// - A name below no operand has no part the user chose to follow: it is
//   walked the same way from the directory that was current when the walk
//   began, or from '/'.
//
// Each tree keeps the chain of directories it last walked, one descriptor a
// level, so that a depth-first walk opens each directory once and holds at
// most one descriptor per level of each tree. The threads of a walk share
// one budget of held directories, half of the process's limit (raised to
// the hard limit when the walk names its operands) less a few for each
// thread's pair under way: over it, a thread lets
// go of the levels above the deepest of each chain, and reopens one when
// it is needed again, only if it is still the same directory (device and
// inode): going back up, through the ".." of the level below it (one open
// a level, however deep the chain); else from its held parent without
// following a link. One that is not the same is refused with ESTALE and
// never entered.
//
// On a walk with threads a thread may reach by name a directory that
// another one held. Where the walk writes (below the destination's
// directory part), each directory opened by name is known by its parent's
// device and inode and its own name, and a thread takes what it opens only
// when it is the directory the walk first found there; else ESTALE, and it
// is never entered. One thread, one tree, and every thread of a walk thus
// write in the directories the walk first held, whatever is renamed. (A
// source directory exchanged meanwhile is read where the name leads: what
// is read there is no more than its owner could have put in the source.)
#ifndef ACLGRAFT_PLATFORM_POSIX_POSIX_TREE_H
#define ACLGRAFT_PLATFORM_POSIX_POSIX_TREE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One record of a directory's listing as getdents64 lays it out (the
// kernel's struct linux_dirent64).
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// One open directory. Shared: a listing keeps the directory it lists open
// even when the chain moves on.
class HeldDirectory {
 public:
  HeldDirectory(int fd, bool readable);
  ~HeldDirectory();
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  int Fd() const { return fd_; }
  // false when only an O_PATH descriptor could be had: it names, not lists.
  bool Readable() const { return readable_; }

  // Where the descriptor's own read position stands, so that listings that
  // share it seek only when another one moved it. -1: unknown.
  off_t position = 0;

  // The directory's device and inode, asked of the system once. Asked
  // first by the thread that opened it, before any other holds it. false
  // with errno set.
  bool Identify(dev_t* dev, ino_t* ino);
  // Whether it is the directory with that device and inode: false with
  // errno set, ESTALE when it is another.
  bool Is(dev_t dev, ino_t ino);

  // Whether its entry leaf may be a directory, by one listing of its own
  // made at the first question (any thread may ask): a file's pair then
  // need not ask a destination that is no directory for a default list.
  // true wherever the listing leaves it open (no listing to be had, an
  // entry whose type the file system does not say, one made since).
  bool MayHoldDirectory(const std::string& leaf);

 private:
  int fd_;
  bool readable_;
  std::mutex subdirectoriesLock_;
  bool listed_ = false;
  bool unlisted_ = false;  // no listing could be had: any entry may be one
  std::vector<std::string> subdirectories_;  // sorted
  bool identified_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

typedef std::shared_ptr<HeldDirectory> DirectoryRef;

// Names the walk's operands (either may be null); the directories of the
// earlier ones are released. Both null: the walk is over, nothing is held.
void SetOperandRoots(const char* srcPattern, const char* dstPattern);

// The directory that the first length characters of name spell, held.
// Null with errno set when a component is missing (ENOENT), no directory
// (ENOTDIR) or a link (ELOOP), or cannot be opened.
DirectoryRef ResolveDirectory(const char* name, size_t length);

// The directory that holds name's last component, which goes to *leaf.
// A name that ends in '/' is a directory, resolved as a whole, and its entry
// is "." in itself, as the root's is. Null with errno set, as
// ResolveDirectory.
DirectoryRef ResolveParent(const char* name, std::string* leaf);

// Makes dir the process's current directory, for calls that take a bare
// name; dir stays held while it is, so that its descriptor's number names
// no other directory meanwhile. false with errno set.
bool EnterDirectory(const DirectoryRef& dir);

// false on a thread that could not get a current directory of its own
// (EnterWalkThread): there EnterDirectory always fails.
bool CanEnterDirectories();

// true when the walk's threads together hold as many directories as they
// may: a listing then lets go of its own while it waits, so that the chains
// can let go of the levels above the deepest.
bool OverDirectoryBudget();

// The directory of this thread's chains (a root or a level) that is the one
// with this device and inode, held again: a level let go is reopened as the
// chain reopens it (only while it is the same). Null with errno set (ESTALE
// when no chain of this thread has it).
DirectoryRef TakeUpHeld(dev_t dev, ino_t ino);

// true while the walk runs on threads besides the one that named its
// operands (SetWalkThreads).
bool WalkHasOtherThreads();

#endif
