#include "platform/link_policy.h"

namespace {

constexpr DWORD kNameSurrogateBit = 0x20000000;  // of a reparse tag

}  // namespace

int IsLinkAttr(DWORD attributes, DWORD reparseTag) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  return (reparseTag & kNameSurrogateBit) != 0 ? 1 : 0;
}

int IsLinkName(const char* name) {
  DWORD tag = 0;
  const DWORD attributes = GetEntryAttributesA(name, &tag);
  return IsLinkAttr(attributes, tag);
}
