// Security descriptors over POSIX ACLs, as the kernel's own attribute values.
//
// The self-relative descriptor is a header followed by the entry's access and
// default lists as the kernel's attribute values (posix_lists.h). The
// absolute form is a small descriptor that points at a DACL block holding the
// same two values. A write changes the destination whole or not at all.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/posix/posix_error.h"
#include "platform/posix/posix_lists.h"
#include "platform/posix/posix_tree.h"
#include "platform/posix/posix_xattr.h"

namespace {

constexpr uint32_t kSelfRelativeMagic = 0x41475352;  // "AGSR"
constexpr uint32_t kAbsoluteMagic = 0x41475341;      // "AGSA"

struct AclSizes {
  uint32_t accessSize;
  uint32_t defaultSize;    // 0: no default list
  uint32_t fromDirectory;  // 1: the lists are a directory's
};

struct SelfRelative {
  uint32_t magic;
  AclSizes sizes;
  // the access value, then the default value
};

struct Absolute {
  uint32_t magic;
  PACL dacl;  // an AclSizes header followed by the two values
};

BOOL FailWith(int err) {
  SetLastErrorFromErrno(err);
  return 0;
}

BOOL FailWithCode(DWORD code) {
  SetLastError(code);
  return 0;
}

// The source's lists: scratch of the read, too large for the stack.
thread_local EntryLists sourceLists;

// On a walk with threads, two pairs may reach one directory by two names
// (after a rename, or an exchange of two directories). Each takes its turn
// on it, from its first read of the directory's lists to its last write, so
// that the directory ends with both lists of one source: a table of locks
// keyed by device and inode. A thread holds at most one of them at a time.
constexpr size_t kTurnStripes = 64;
std::mutex turnStripes[kTurnStripes];

class DirectoryTurn {
 public:
  DirectoryTurn() = default;
  ~DirectoryTurn() {
    if (held_ != nullptr) held_->unlock();
  }
  DirectoryTurn(const DirectoryTurn&) = delete;
  DirectoryTurn& operator=(const DirectoryTurn&) = delete;

  // Waits for place's turn when it is a directory and the walk has other
  // threads. false with errno set when its identity cannot be had.
  bool Take(const EntryPlace& place) {
    if (held_ != nullptr || !place.IsDirectory() || !WalkHasOtherThreads()) return true;
    dev_t dev;
    ino_t ino;
    if (!place.Identify(&dev, &ino)) return false;
    const uint64_t key =
        static_cast<uint64_t>(ino) * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(dev);
    held_ = &turnStripes[(key >> 32) % kTurnStripes];
    held_->lock();
    return true;
  }

 private:
  std::mutex* held_ = nullptr;
};

// Whether a directory that cannot be had as a descriptor of its own may
// still be reached by its name: it is listable by no one here (EACCES), no
// longer a directory (ENOTDIR), or the process is short of descriptors.
bool ReadByNameInstead(int err) {
  return err == EACCES || err == ENOTDIR || err == EMFILE || err == ENFILE;
}

}  // namespace

BOOL GetEntrySecurityA(LPCSTR name, DWORD attributes, PSECURITY_DESCRIPTOR* descriptor) {
  if (name == nullptr || descriptor == nullptr) return FailWithCode(ERROR_INVALID_PARAMETER);
  *descriptor = nullptr;
  EntryPlace entry;
  // A directory's two lists are read through one descriptor of it, so that
  // a rename between the reads cannot give them from two directories.
  const bool listedDirectory =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!listedDirectory || !entry.FindDirectory(name)) {
    if (listedDirectory && !ReadByNameInstead(errno)) return FailWith(errno);
    if (!entry.Find(name)) return FailWith(errno);
  }
  // What the listing said it is: a file has no default list to ask for.
  const bool noDefault = attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  EntryLists& lists = sourceLists;
  DirectoryTurn turn;
  if (!turn.Take(entry) || !ReadLists(entry, noDefault, &lists)) return FailWith(errno);
  const bool directory =
      listedDirectory || lists.kind == kKindDirectory || lists.defaultSize > 0;
  const SelfRelative head = {
      kSelfRelativeMagic,
      {static_cast<uint32_t>(lists.accessSize), static_cast<uint32_t>(lists.defaultSize),
       directory ? 1u : 0u}};
  char* block = static_cast<char*>(
      LocalAlloc(LMEM_FIXED, sizeof head + lists.accessSize + lists.defaultSize));
  if (block == nullptr) return FailWithCode(ERROR_NOT_ENOUGH_MEMORY);
  memcpy(block, &head, sizeof head);
  memcpy(block + sizeof head, lists.access, lists.accessSize);
  memcpy(block + sizeof head + lists.accessSize, lists.defaults, lists.defaultSize);
  *descriptor = block;
  return 1;
}

BOOL MakeAbsoluteSD(PSECURITY_DESCRIPTOR selfRelative, PSECURITY_DESCRIPTOR absolute,
                    LPDWORD absoluteSize, PACL dacl, LPDWORD daclSize, PACL, LPDWORD saclSize,
                    PSID, LPDWORD ownerSize, PSID, LPDWORD groupSize) {
  const SelfRelative* head = static_cast<const SelfRelative*>(selfRelative);
  if (head == nullptr || head->magic != kSelfRelativeMagic || absoluteSize == nullptr ||
      daclSize == nullptr || saclSize == nullptr || ownerSize == nullptr ||
      groupSize == nullptr) {
    return FailWithCode(ERROR_INVALID_SECURITY_DESCR);
  }
  const DWORD daclNeeded =
      static_cast<DWORD>(sizeof(AclSizes) + head->sizes.accessSize + head->sizes.defaultSize);
  const bool fits = absolute != nullptr && dacl != nullptr && *absoluteSize >= sizeof(Absolute) &&
                    *daclSize >= daclNeeded;
  *absoluteSize = sizeof(Absolute);
  *daclSize = daclNeeded;
  *saclSize = 0;
  *ownerSize = 0;
  *groupSize = 0;
  if (!fits) return FailWithCode(ERROR_INSUFFICIENT_BUFFER);
  memcpy(dacl, &head->sizes, daclNeeded);
  Absolute* out = static_cast<Absolute*>(absolute);
  out->magic = kAbsoluteMagic;
  out->dacl = dacl;
  return 1;
}

BOOL SetEntrySecurityA(LPCSTR name, PSECURITY_DESCRIPTOR descriptor, DWORD flags,
                       LPDWORD changed) {
  const Absolute* in = static_cast<const Absolute*>(descriptor);
  if (name == nullptr || changed == nullptr) return FailWithCode(ERROR_INVALID_PARAMETER);
  *changed = 0;
  if (in == nullptr || in->magic != kAbsoluteMagic || in->dacl == nullptr) {
    return FailWithCode(ERROR_INVALID_SECURITY_DESCR);
  }
  const AclSizes* sizes = reinterpret_cast<const AclSizes*>(in->dacl);
  const char* data = reinterpret_cast<const char*>(sizes + 1);
  // A directory's lists go to the directory itself, held, so that a rename
  // between its reads and its two writes cannot give them to another. A
  // file's one write acts on the entry in the directory held here; a link
  // there, whenever it came, is refused by the calls themselves.
  EntryPlace entry;
  const bool directory = sizes->fromDirectory != 0 && entry.FindDirectory(name);
  if (!directory) {
    // A directory that is not the one the walk found there (ESTALE), or a
    // link (ELOOP), is never written by its name either.
    if (sizes->fromDirectory != 0 && !ReadByNameInstead(errno)) return FailWith(errno);
    if (!entry.Find(name)) return FailWith(errno);
  }
  bool differed = false;
  int undoErr = 0;
  const bool compareOnly = (flags & ENTRY_SECURITY_COMPARE_ONLY) != 0;
  DirectoryTurn turn;
  if (!turn.Take(entry)) return FailWith(errno);
  // A file's lists onto what its parent's listing shows is no directory
  // either: there is no default list there to compare or to remove.
  const bool noDefault = sizes->fromDirectory == 0 && !entry.MayBeDirectory();
  WriteOutcome outcome = WriteLists(entry, data, sizes->accessSize, data + sizes->accessSize,
                                    sizes->defaultSize, noDefault, compareOnly, &differed,
                                    &undoErr);
  if (outcome == kListsNeedTheDirectory) {
    // A file's lists for a directory that has a default list to lose.
    if (!entry.FindDirectory(name) || !turn.Take(entry)) return FailWith(errno);
    outcome = WriteLists(entry, data, sizes->accessSize, data + sizes->accessSize,
                         sizes->defaultSize, false, compareOnly, &differed, &undoErr);
  }
  const int err = errno;
  if (outcome == kListsHalfWritten) {
    SetLastErrorHalfWritten(err, undoErr);
    return 0;
  }
  if (outcome == kListsFailed) return FailWith(err);
  *changed = differed ? 1 : 0;
  return 1;
}
