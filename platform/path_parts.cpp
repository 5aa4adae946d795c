#include "platform/path_parts.h"

#include <cstring>

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == ACLGRAFT_SEP; }

// Whether the character before position k ends a directory part.
bool EndsDirectoryPart(const char* name, size_t k) {
  return IsSeparator(name[k - 1]) || (ACLGRAFT_DRIVES && k == 2 && name[1] == ':');
}

}  // namespace

size_t DirectoryPartLength(const char* name, size_t length) {
  while (length > 0 && !EndsDirectoryPart(name, length)) --length;
  return length;
}

size_t DirectoryPartLength(const char* name) { return DirectoryPartLength(name, strlen(name)); }

size_t WithoutTrailingSeparators(const char* name, size_t length) {
  while (length > 1 && IsSeparator(name[length - 1])) --length;
  return length;
}
