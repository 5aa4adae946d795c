// Directory search over readdir, in the file system's own order.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/name_match.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/posix_held_entry.h"

namespace {

struct Search {
  DIR* dir;       // null for a search of one literal name, already reported
  char* leaf;     // the pattern's last component
};

DWORD AttributesOf(mode_t mode, LPDWORD tag) {
  *tag = 0;
  if (S_ISLNK(mode)) {
    // A link is never a directory, whatever it points to.
    *tag = IO_REPARSE_TAG_SYMLINK;
    return FILE_ATTRIBUTE_REPARSE_POINT;
  }
  return S_ISDIR(mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

void FillRecord(WIN32_FIND_DATAA* record, const char* name, mode_t mode) {
  memset(record, 0, sizeof *record);
  record->dwFileAttributes = AttributesOf(mode, &record->dwReserved0);
  strncpy(record->cFileName, name, MAX_PATH - 1);
}

// The mode bits readdir gives, or 0 when it leaves them to a stat.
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

// Reads on to the next entry that matches; 0 with the last-error code set
// when there is none or the listing fails.
BOOL NextMatch(Search* search, WIN32_FIND_DATAA* record) {
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(search->dir);
    if (entry == nullptr) {
      if (errno != 0) {
        SetLastErrorFromErrno(errno);
      } else {
        SetLastError(ERROR_NO_MORE_FILES);
      }
      return 0;
    }
    if (strlen(entry->d_name) >= MAX_PATH || !MatchName(search->leaf, entry->d_name)) continue;
    mode_t mode = ModeFromType(entry->d_type);
    struct stat st;
    if (mode == 0) {
      if (fstatat(dirfd(search->dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      mode = st.st_mode;
    }
    FillRecord(record, entry->d_name, mode);
    return 1;
  }
}

void FreeSearch(Search* search) {
  if (search->dir != nullptr) closedir(search->dir);
  free(search->leaf);
  free(search);
}

// ENOENT names the entry when its directory exists, else the path.
DWORD MissingCode(const char* dirPath) {
  struct stat st;
  return stat(dirPath, &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                        : ERROR_PATH_NOT_FOUND;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* record) {
  const char* slash = strrchr(pattern, '/');
  const char* leaf = slash != nullptr ? slash + 1 : pattern;
  const size_t dirLength = slash == nullptr ? 0 : (slash == pattern ? 1 : slash - pattern);
  char* dirPath = static_cast<char*>(malloc(dirLength + 2));
  Search* search = static_cast<Search*>(calloc(1, sizeof(Search)));
  if (search != nullptr) search->leaf = strdup(leaf);
  if (dirPath == nullptr || search == nullptr || search->leaf == nullptr) {
    free(dirPath);
    if (search != nullptr) FreeSearch(search);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  if (dirLength == 0) {
    strcpy(dirPath, ".");
  } else {
    memcpy(dirPath, pattern, dirLength);
    dirPath[dirLength] = '\0';
  }

  BOOL found = 0;
  if (*leaf == '\0') {
    SetLastError(ERROR_FILE_NOT_FOUND);
  } else if (!HasWildcard(leaf)) {
    // One literal name: look at it directly, so that a directory that may be
    // searched but not listed still answers.
    struct stat st;
    if (strlen(leaf) >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
    } else if (lstat(pattern, &st) == 0) {
      FillRecord(record, leaf, st.st_mode);
      found = 1;
    } else if (errno == ENOENT) {
      SetLastError(MissingCode(dirPath));
    } else {
      SetLastErrorFromErrno(errno);
    }
  } else {
    search->dir = opendir(dirPath);
    if (search->dir == nullptr) {
      if (errno == ENOENT) {
        SetLastError(ERROR_PATH_NOT_FOUND);
      } else {
        SetLastErrorFromErrno(errno);
      }
    } else {
      found = NextMatch(search, record);
      if (!found && GetLastError() == ERROR_NO_MORE_FILES) SetLastError(ERROR_FILE_NOT_FOUND);
    }
  }
  free(dirPath);
  if (!found) {
    FreeSearch(search);  // leaves the layer's last-error code alone
    return INVALID_HANDLE_VALUE;
  }
  return search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* record) {
  Search* search = static_cast<Search*>(handle);
  if (search == nullptr || search == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (search->dir == nullptr) {
    SetLastError(ERROR_NO_MORE_FILES);
    return 0;
  }
  return NextMatch(search, record);
}

BOOL FindClose(HANDLE handle) {
  Search* search = static_cast<Search*>(handle);
  if (search == nullptr || search == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  FreeSearch(search);
  return 1;
}

DWORD GetEntryAttributesA(LPCSTR name, LPDWORD reparseTag) {
  struct stat st;
  if (!KeepEntry(name, &st)) {
    SetLastErrorFromErrno(errno);
    *reparseTag = 0;
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st.st_mode, reparseTag);
}
