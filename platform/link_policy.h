// What counts as a link, and what becomes of one: the one place that the walk
// and the POSIX layer both ask.
//
// - A link is a reparse point whose tag has the name-surrogate bit: a
//   symbolic link, a junction. Other reparse points (cloud placeholders,
//   deduplicated files) are ordinary entries. The POSIX layer reports a
//   symbolic link, and nothing else, as a reparse point tagged
//   IO_REPARSE_TAG_SYMLINK.
// - A link in the source tree is passed over without a line: it has no
//   permissions of its own to copy, and what it names lies outside the walk.
// - A link in the destination tree, where the walk would write or descend,
//   is refused with kLinkRefusal, as a failed pair. The POSIX layer refuses a
//   link with the same code whenever it meets one below an operand.
#ifndef ACLGRAFT_PLATFORM_LINK_POLICY_H
#define ACLGRAFT_PLATFORM_LINK_POLICY_H

#include "platform/platform.h"

constexpr DWORD kLinkRefusal = ERROR_STOPPED_ON_SYMLINK;

// 1 for a link; 0 for anything else, INVALID_FILE_ATTRIBUTES included.
int IsLinkAttr(DWORD attributes, DWORD reparseTag);

// 1 when the entry at name, itself and not what it points to, is a link.
int IsLinkName(const char* name);

// A source entry with these attributes is passed over.
inline int PassesOverSource(DWORD attributes, DWORD reparseTag) {
  return IsLinkAttr(attributes, reparseTag);
}

// The destination entry at name is refused: nothing is written onto it or
// below it.
inline int RefusesDestination(const char* name) { return IsLinkName(name); }

#endif
