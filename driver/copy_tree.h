// The walk: pairs every entry a source pattern matches with its destination
// name, descends into directories under -d (contents before the directory
// itself), and has each pair copied.
#ifndef ACLGRAFT_DRIVER_COPY_TREE_H
#define ACLGRAFT_DRIVER_COPY_TREE_H

#include "driver/walk_state.h"

// 1 when the listing of srcPattern ended (failures passed over under -e
// included); 0 when the walk must stop.
int CopyTree(WalkState& walk, const char* srcPattern, const char* dstPattern);

#endif
