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

size_t OperandLength(const char* operand) {
  const size_t bytes = strlen(operand);
#if defined(_WIN32)
  // The program's text is UTF-8: each character is one unit, and one past
  // U+FFFF (a four-byte sequence) is two.
  size_t units = 0;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned char byte = static_cast<unsigned char>(operand[i]);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
#else
  return bytes;
#endif
}
