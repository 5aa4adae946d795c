// How a name splits into its directory part and its last component, one
// rule for the walk and for the platform alike: the directory part runs up to
// and including the last separator ('/'; on Windows also '\\', and a drive's
// colon, as in "C:x", which names x in drive C's current directory).
#ifndef ACLGRAFT_PLATFORM_PATH_PARTS_H
#define ACLGRAFT_PLATFORM_PATH_PARTS_H

#include <cstddef>

// The length of the directory part of name's first length characters.
size_t DirectoryPartLength(const char* name, size_t length);
// The same over the whole of name.
size_t DirectoryPartLength(const char* name);

// The length of name's first length characters without their trailing
// separators; a run of separators alone keeps one (it is the root).
size_t WithoutTrailingSeparators(const char* name, size_t length);

// The longest operand the platform takes, as the length OperandLength
// counts: on Windows 32,767 UTF-16 units, the system's limit for a whole
// name (longer ones below an operand are reached one component at a time);
// elsewhere 4,095 bytes, the kernel's limit for a name given to one call
// (below an operand no name is given whole).
#if defined(_WIN32)
constexpr size_t kLongestOperand = 32767;
#define ACLGRAFT_OPERAND_UNITS "characters"
#else
constexpr size_t kLongestOperand = 4095;
#define ACLGRAFT_OPERAND_UNITS "bytes"
#endif
size_t OperandLength(const char* operand);

#endif
