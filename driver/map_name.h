// Forms the destination name of one matched source name: what the source
// pattern's wildcards matched is carried into the destination's wildcards.
#ifndef ACLGRAFT_DRIVER_MAP_NAME_H
#define ACLGRAFT_DRIVER_MAP_NAME_H

#include <string>

#include "platform/platform.h"

// 1 with the destination name in *out, whatever its length (the platform
// refuses a name it cannot reach when it is used). 0 otherwise, with the
// last-error code telling why: ERROR_INVALID_NAME when the destination
// pattern asks for a wildcard the source pattern cannot supply;
// ERROR_BAD_PATHNAME when the name is shorter than the source pattern needs
// (the mapping would read past its end) or the result's last component is
// empty (it would name a directory above the match). *out then holds what
// was mapped before the failure. '*' and '?' are wildcards only in the last
// component of each pattern; before it they are literal.
int MapName(const char* srcPattern, const char* srcName, const char* dstPattern,
            std::string* out);

#endif
