/*
 * Remembers two entries between calls: the one last checked, for a write on the same name, and the
 * one last listed, for its type. CheckEntry fills the first, and EntryToWrite reuses it or checks
 * afresh. Each new check overwrites the same object, so an earlier returned pointer then shows the
 * new entry.
 */
#include "platform/posix/posix_checked_entry.h"

#include <cerrno>

#include "platform/link_policy.h"

namespace {

CheckedEntry checked;

struct ListedEntry {
  DirectoryRef dir;  // held, so that its address names no other directory
  std::string name;
  mode_t type = 0;
};

ListedEntry listed;

}  // namespace

DWORD AttributesOfMode(mode_t mode, LPDWORD tag) {
  *tag = 0;
  if (S_ISLNK(mode)) {
    // A link is never a directory, whatever it points to.
    *tag = IO_REPARSE_TAG_SYMLINK;
    return FILE_ATTRIBUTE_REPARSE_POINT;
  }
  return S_ISDIR(mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

bool IsLinkMode(mode_t mode) {
  DWORD tag = 0;
  const DWORD attributes = AttributesOfMode(mode, &tag);  // sets tag first
  return IsLinkAttr(attributes, tag) != 0;
}

CheckedEntry* CheckEntry(const char* name) {
  ForgetCheckedEntry();
  std::string leaf;
  DirectoryRef dir = ResolveParent(name, &leaf);
  if (dir == nullptr) return nullptr;
  checked.place.Reset(dir->Fd(), leaf.c_str());
  if (!checked.place.Stat(&checked.st)) {
    ForgetCheckedEntry();
    return nullptr;
  }
  checked.dir = dir;
  // Set only once the stat has succeeded, since a non-empty name marks the entry as kept.
  checked.name = name;
  return &checked;
}

CheckedEntry* EntryToWrite(const char* name) {
  if (!checked.name.empty() && checked.name == name) return &checked;
  return CheckEntry(name);
}

void ForgetCheckedEntry() {
  // CheckEntry cleans up through here after a failed stat, whose errno its caller still needs.
  const int saved = errno;
  checked.name.clear();
  checked.place.Reset(-1, "");
  checked.dir.reset();
  errno = saved;
}

void NoteListedEntry(const DirectoryRef& dir, const char* name, mode_t type) {
  listed.dir = dir;
  listed.name = name;
  // Permission bits are dropped: 0100644 becomes 0100000, which compares directly with S_IFDIR.
  listed.type = type & S_IFMT;
}

bool ListedAsNonDirectory(const HeldDirectory* dir, const std::string& name) {
  // A type of 0 is unknown, so the answer is false.
  return listed.dir.get() == dir && listed.type != 0 && listed.type != S_IFDIR &&
         listed.name == name;
}
