// Forms the destination name of one matched source name: what the source
// pattern's wildcards matched is carried into the destination's wildcards.
#ifndef ACLGRAFT_DRIVER_MAP_NAME_H
#define ACLGRAFT_DRIVER_MAP_NAME_H

#include "platform/platform.h"

// 1 with the destination name in out (room for MAX_PATH characters and the
// terminator). 0 otherwise, with the last-error code telling why:
// ERROR_INVALID_NAME when the destination pattern asks for a wildcard the
// source pattern cannot supply; ERROR_BAD_PATHNAME when the name is shorter
// than the source pattern needs (the mapping would read past its end) or the
// result's last component is empty (it would name a directory above the
// match); ERROR_FILENAME_EXCED_RANGE when the name would be longer than
// MAX_PATH characters. out is always terminated. '*' and '?' are wildcards
// only in the last component of each pattern; before it they are literal.
int MapName(const char* srcPattern, const char* srcName, const char* dstPattern, char* out);

// The same with room in out for limit characters and the terminator.
// kWholeNameLimit always holds the whole name: a destination pattern and a
// source name of MAX_PATH characters each.
constexpr int kWholeNameLimit = 2 * MAX_PATH;
int MapNameWithin(const char* srcPattern, const char* srcName, const char* dstPattern, char* out,
                  int limit);

#endif
