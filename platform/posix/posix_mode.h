// What the layer makes of an entry's mode: the attributes and reparse tag it
// reports, and whether the entry is a link.
#ifndef ACLGRAFT_PLATFORM_POSIX_POSIX_MODE_H
#define ACLGRAFT_PLATFORM_POSIX_POSIX_MODE_H

#include <sys/stat.h>

#include "platform/platform.h"

// The attributes and reparse tag the layer reports for an entry of this mode.
DWORD AttributesOfMode(mode_t mode, LPDWORD tag);

// Whether an entry of this mode is a link, as the link policy says.
bool IsLinkMode(mode_t mode);

#endif
