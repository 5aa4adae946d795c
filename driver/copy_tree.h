// The walk: pairs every entry a source pattern matches with its destination
// name, descends into directories under -d (contents before the directory
// itself), and has each pair copied. The plain walk runs here, on one
// thread; the steps of a listing that both walks take are shared.
#ifndef ACLGRAFT_DRIVER_COPY_TREE_H
#define ACLGRAFT_DRIVER_COPY_TREE_H

#include "driver/walk_state.h"
#include "platform/platform.h"

// 1 when the listing of srcPattern ended (failures passed over under -e
// included); 0 when the walk must stop.
int CopyTree(WalkState& walk, const char* srcPattern, const char* dstPattern);

// The line for a search of pattern that failed with the last-error code.
PairResult SearchFailure(const char* pattern);

// The first search into a directory (subSrc) gave no entry, with code: 0
// when it was empty (nothing to say), else 1 with its line in *line.
int DescentFailure(DWORD code, const char* subSrc, PairResult* line);

// The destination of srcName: 1 with it in dstName (a PathBuffer), or 0
// with the failure's line in *line and in *goOn what the walk does next.
int MapEntry(const char* srcPattern, const char* srcName, const char* dstPattern, char* dstName,
             PairResult* line, int* goOn);

#endif
