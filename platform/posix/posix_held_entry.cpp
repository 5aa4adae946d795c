/*
 * One process-wide slot carries a descriptor from KeepEntry to a TakeEntry of the same name,
 * without a lock, so calls must not overlap.
 */
#include "platform/posix/posix_held_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

struct Kept {
  std::string name;
  HeldEntry entry;
};

Kept kept;

int OpenEntry(const char* name, HeldEntry* entry) {
  entry->fd = open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry->fd < 0) return 0;
  if (fstat(entry->fd, &entry->st) != 0) {
    // close may change errno, which the caller reads.
    const int saved = errno;
    close(entry->fd);
    entry->fd = -1;
    errno = saved;
    return 0;
  }
  return 1;
}

void DropKept() {
  if (kept.entry.fd >= 0) close(kept.entry.fd);
  kept.entry.fd = -1;
}

}  // namespace

int KeepEntry(const char* name, struct stat* st) {
  DropKept();
  if (!OpenEntry(name, &kept.entry)) return 0;
  kept.name = name;
  *st = kept.entry.st;
  return 1;
}

int TakeEntry(const char* name, HeldEntry* entry) {
  if (kept.entry.fd >= 0 && kept.name == name) {
    *entry = kept.entry;
    // The caller now owns the descriptor; -1 keeps DropKept from closing it too.
    kept.entry.fd = -1;
    return 1;
  }
  return OpenEntry(name, entry);
}
