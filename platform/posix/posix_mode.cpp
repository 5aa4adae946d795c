#include "platform/posix/posix_mode.h"

#include "platform/link_policy.h"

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
