// Directory search over the held directories, in the file system's own
// order. A listing reads its directory through the chain's descriptor (see
// posix_tree.h) with getdents64, so that the directory listed is the very one
// whose entries are then read and written, and a listing costs no descriptor
// of its own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/name_match.h"
#include "platform/path_parts.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/posix_mode.h"
#include "platform/posix/posix_tree.h"
#include "platform/posix/posix_xattr.h"

namespace {

constexpr size_t kBatchSize = 8192;

struct Search {
  DirectoryRef dir;   // null for a search of one literal name, already reported
  std::string leaf;   // the pattern's last component
  // Over the walk's budget of held directories, a listing that waits for
  // its next call lets go of its directory, and takes it up again from the
  // thread's chains by its device and inode: the very directory, which a
  // chain reopens only while it is the same one. On threads, where a thread
  // may meanwhile work elsewhere and its chains move on, by its name as
  // well (a listing lasts a task there: a name a thread).
  std::string dirName;
  bool letGo = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t next = 0;     // the directory position of the first entry not yet handed out
  size_t at = 0;      // the next record in batch
  size_t end = 0;     // the bytes of batch filled
  alignas(uint64_t) char batch[kBatchSize];  // records of the kernel's layout
};

void FillRecord(WIN32_FIND_DATAA* record, const char* name, mode_t mode) {
  memset(record, 0, sizeof *record);
  record->dwFileAttributes = AttributesOfMode(mode, &record->dwReserved0);
  strncpy(record->cFileName, name, MAX_PATH - 1);
}

// The mode bits the listing gives, or 0 when it leaves them to a stat.
mode_t ModeFromType(unsigned char type) {
  switch (type) {
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_REG: return S_IFREG;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    default: return 0;
  }
}

// Reads the next batch of the listing from where this search stands; the
// directory's descriptor is shared, so it is moved back only when another
// listing moved it. 0 bytes at the end.
ssize_t ReadBatch(Search* search) {
  HeldDirectory& dir = *search->dir;
  if (dir.position != search->next) {
    if (lseek(dir.Fd(), search->next, SEEK_SET) < 0) return -1;
    dir.position = search->next;
  }
  const long got = syscall(SYS_getdents64, dir.Fd(), search->batch, kBatchSize);
  if (got > 0) {
    // The descriptor now stands where the batch's last record says.
    size_t last = 0;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      last = at;
      at += reinterpret_cast<const LinuxDirent64*>(search->batch + at)->d_reclen;
    }
    dir.position = reinterpret_cast<const LinuxDirent64*>(search->batch + last)->d_off;
  }
  return got;
}

// Reads on to the next entry that matches; 0 with the last-error code set
// when there is none or the listing fails.
BOOL NextMatch(Search* search, WIN32_FIND_DATAA* record) {
  for (;;) {
    if (search->at >= search->end) {
      const ssize_t got = ReadBatch(search);
      if (got <= 0) {
        if (got < 0) {
          SetLastErrorFromErrno(errno);
        } else {
          SetLastError(ERROR_NO_MORE_FILES);
        }
        return 0;
      }
      search->at = 0;
      search->end = static_cast<size_t>(got);
    }
    const LinuxDirent64* entry = reinterpret_cast<const LinuxDirent64*>(search->batch + search->at);
    search->at += entry->d_reclen;
    search->next = entry->d_off;
    if (strlen(entry->d_name) >= MAX_PATH || !MatchName(search->leaf.c_str(), entry->d_name)) {
      continue;
    }
    mode_t mode = ModeFromType(entry->d_type);
    if (mode == 0) {
      struct stat st;
      if (fstatat(search->dir->Fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      mode = st.st_mode;
    }
    FillRecord(record, entry->d_name, mode);
    return 1;
  }
}

// The search's directory could not be reached: a missing component is a
// missing path, as Win32 says it. Anything else (a file or a link where a
// directory was, a refusal) keeps its own errno.
void SetDirectoryError(int err) {
  if (err == ENOENT) {
    SetLastError(ERROR_PATH_NOT_FOUND);
  } else {
    SetLastErrorFromErrno(err);
  }
}

BOOL StartSearch(Search* search, const char* pattern, size_t dirLength, WIN32_FIND_DATAA* record) {
  if (search->leaf.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  DirectoryRef dir = ResolveDirectory(pattern, dirLength);
  if (dir == nullptr) {
    SetDirectoryError(errno);
    return 0;
  }
  if (!HasWildcard(search->leaf.c_str())) {
    // One literal name: look at it directly, so that a directory that may be
    // searched but not listed still answers.
    struct stat st;
    if (fstatat(dir->Fd(), search->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      SetLastErrorFromErrno(errno);
      return 0;
    }
    FillRecord(record, search->leaf.c_str(), st.st_mode);
    return 1;
  }
  if (!dir->Readable()) {
    SetLastErrorFromErrno(EACCES);
    return 0;
  }
  search->dir = dir;
  if (WalkHasOtherThreads()) search->dirName.assign(pattern, dirLength);
  if (NextMatch(search, record)) return 1;
  if (GetLastError() == ERROR_NO_MORE_FILES) SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}

// Between calls over the budget: the listing lets go of its directory.
void LetGoWhileWaiting(Search* search) {
  if (search->dir == nullptr || !OverDirectoryBudget()) return;
  if (!search->dir->Identify(&search->dev, &search->ino)) return;
  search->dir.reset();
  search->letGo = true;
}

// The directory let go of, taken up again: the very one, or ESTALE.
bool TakeUpAgain(Search* search) {
  DirectoryRef dir = TakeUpHeld(search->dev, search->ino);
  if (dir == nullptr && errno == ESTALE && !search->dirName.empty()) {
    dir = ResolveDirectory(search->dirName.data(), search->dirName.size());
    if (dir != nullptr && !dir->Is(search->dev, search->ino)) dir.reset();
  }
  if (dir == nullptr) return false;
  search->dir = std::move(dir);
  search->letGo = false;
  return true;
}

}  // namespace

HANDLE FindFirstEntryA(LPCSTR pattern, WIN32_FIND_DATAA* record) {
  const size_t dirLength = DirectoryPartLength(pattern);
  Search* search = new (std::nothrow) Search;
  if (search == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  search->leaf = pattern + dirLength;
  if (!StartSearch(search, pattern, dirLength, record)) {
    delete search;  // leaves the layer's last-error code alone
    return INVALID_HANDLE_VALUE;
  }
  LetGoWhileWaiting(search);
  return search;
}

BOOL FindNextEntryA(HANDLE handle, WIN32_FIND_DATAA* record) {
  Search* search = static_cast<Search*>(handle);
  if (search == nullptr || search == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (search->letGo && !TakeUpAgain(search)) {
    SetDirectoryError(errno);
    return 0;
  }
  if (search->dir == nullptr) {
    SetLastError(ERROR_NO_MORE_FILES);
    return 0;
  }
  const BOOL found = NextMatch(search, record);
  if (found) LetGoWhileWaiting(search);
  return found;
}

BOOL FindClose(HANDLE handle) {
  Search* search = static_cast<Search*>(handle);
  if (search == nullptr || search == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  delete search;
  return 1;
}

DWORD GetEntryAttributesA(LPCSTR name, LPDWORD reparseTag) {
  *reparseTag = 0;
  EntryPlace entry;
  struct stat st;
  if (!entry.Find(name) || !entry.Stat(&st)) {
    SetLastErrorFromErrno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOfMode(st.st_mode, reparseTag);
}

BOOL SetWalkOperandsA(LPCSTR srcPattern, LPCSTR dstPattern) {
  if ((srcPattern != nullptr || dstPattern != nullptr) && ChosenReachWay() == kReachNone) {
    SetLastErrorNoWayToReach();
    return 0;
  }
  SetOperandRoots(srcPattern, dstPattern);
  return 1;
}
