// The walk: pairs every entry a source pattern matches with its destination
// name, descends into directories under -d (contents before the directory
// itself), and has each pair copied. The plain walk runs here, on one
// thread; the steps of a listing that both walks take are shared.
#ifndef ACLGRAFT_DRIVER_COPY_TREE_H
#define ACLGRAFT_DRIVER_COPY_TREE_H

#include <string>

#include "driver/walk_state.h"
#include "platform/platform.h"

// 1 when the listing of srcPattern ended (failures passed over under -e
// included); 0 when the walk must stop. Names of any length and trees of
// any depth: the walk holds a directory's listing and a few numbers for
// each level it stands in, and no name on the stack.
int CopyTree(WalkState& walk, const char* srcPattern, const char* dstPattern);

// The line for a search of pattern that failed with the last-error code.
PairResult SearchFailure(const char* pattern);

// The first search into a directory (subSrc) gave no entry, with code: 0
// when it was empty (nothing to say), else 1 with its line in *line.
int DescentFailure(DWORD code, const char* subSrc, PairResult* line);

// The destination of srcName: 1 with it in *dstName, or 0 with the
// failure's line in *line and in *goOn what the walk does next.
int MapEntry(const char* srcPattern, const char* srcName, const char* dstPattern,
             std::string* dstName, PairResult* line, int* goOn);

// Whether name's first length characters already end where its entries'
// names begin: empty, ending with a separator, or a bare drive ("C:").
bool EndsBeforeEntries(const char* name, size_t length);

// Makes *name the directory part of its entries: a separator is appended
// unless EndsBeforeEntries.
// name followed by '*' is then the pattern of its entries, and name
// followed by an entry's own name is that entry's: a descent pairs entries
// by their names.
void MakeEntriesPrefix(std::string* name);

// name's entries: MakeEntriesPrefix, then '*'.
std::string EntriesPattern(const char* name);

#endif
