/*
 * Answers the platform layer's calls from a scripted list of entries in memory, so that the walk
 * and the DACL code run in tests without a real file system. A test fills the current Platform
 * with entries, planted errors and hooks; a call then looks for a planted error before it consults
 * the entries, and reports failure through a last-error code kept per thread. A DACL is a plain
 * text here: a read wraps it in a self-relative block, MakeAbsoluteSD turns that into an absolute
 * one, and a write takes only the absolute form. Reset exchanges the whole script at once.
 */
#include "tests/fake_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/link_policy.h"
#include "platform/name_match.h"

namespace fake {
namespace {

// Never null. Reset deletes the object, so a reference got from Current() must not outlive a
// Reset.
Platform* current = new Platform();
// Each thread's own, as the systems' are.
thread_local DWORD lastError = 0;
// Every call holds it while it reads or changes the script and the log, so
// that the walk's threads can share one scripted platform.
std::recursive_mutex scriptLock;

// The tag at the head of each layout lets a descriptor in the wrong form be refused instead of
// misread: MakeAbsoluteSD takes only the first, SetEntrySecurityA only the second.
constexpr DWORD kSelfRelativeMagic = 0x46534452;
constexpr DWORD kAbsoluteMagic = 0x46414253;

// Header and text share one allocation: the DACL "abc" has length 4, and its block is the header's
// size plus 4 bytes.
struct SelfRelative {
  DWORD magic;
  DWORD length;  // of the DACL text, terminator included; the text follows
};

// Owns nothing: dacl points into the block the caller gave MakeAbsoluteSD, which must live as long
// as this one is used.
struct Absolute {
  DWORD magic;
  PACL dacl;  // a terminated text
};

// The matches are copied when the search starts, so entries added or changed later do not alter a
// listing under way. The pattern is kept because a planted listing failure is looked up by it.
struct Search {
  std::vector<WIN32_FIND_DATAA> records;
  size_t next;
  std::string pattern;
};

// "a/b/c" gives "a/b". A name without a separator gives "", which stands for the top and needs no
// entry of its own.
std::string Parent(const std::string& path) {
  const size_t cut = path.rfind(ACLGRAFT_SEP);
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string Leaf(const std::string& path) {
  const size_t cut = path.rfind(ACLGRAFT_SEP);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

WIN32_FIND_DATAA Record(const std::string& name, DWORD attributes, DWORD tag) {
  WIN32_FIND_DATAA record;
  // Zeroed first, so that a name cut at MAX_PATH - 1 characters still ends in a null.
  memset(&record, 0, sizeof record);
  record.dwFileAttributes = attributes;
  record.dwReserved0 = tag;
  strncpy(record.cFileName, name.c_str(), MAX_PATH - 1);
  return record;
}

// Returns 0 so that a BOOL call can fail in one statement. Calls that fail with another value,
// such as INVALID_HANDLE_VALUE, set lastError themselves.
BOOL Fail(DWORD code) {
  lastError = code;
  return 0;
}

// The file system's own limit: a component of more than 255 characters is
// refused, as every real one refuses it. A whole name has none.
bool HasOverlongComponent(const std::string& path) {
  size_t start = 0;
  // Runs one past the last character so that the final component is measured too: 256 characters
  // without a separator are caught at i == 256.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == ACLGRAFT_SEP) {
      if (i - start > 255) return true;
      start = i + 1;
    }
  }
  return false;
}

// Whether the DACL of path refuses the account, and no privilege passes it.
bool Denied(const Platform& fs, const std::string& path) {
  return !fs.backupEnabled && fs.denied.count(path) != 0;
}

}  // namespace

// Compares the text exactly, so path must already have the platform's separator (see P). Of two
// entries with one path the first is found. The pointer leads into entries: do not keep it across
// an addition or a removal.
Entry* Platform::Find(const std::string& path) {
  for (Entry& entry : entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

// Adds this entry alone: its parent is not created, and a listing below a directory that has no
// entry fails with ERROR_PATH_NOT_FOUND.
void Platform::AddDir(const std::string& path, const std::string& dacl) {
  entries.push_back({P(path), FILE_ATTRIBUTE_DIRECTORY, 0, dacl, ""});
}

void Platform::AddFile(const std::string& path, const std::string& dacl,
                       const std::string& shortName) {
  entries.push_back({P(path), FILE_ATTRIBUTE_NORMAL, 0, dacl, shortName});
}

void Platform::AddLink(const std::string& path, DWORD attributes, DWORD tag) {
  entries.push_back({P(path), attributes, tag, "link", ""});
}

void Platform::Remove(const std::string& path) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->path == P(path)) {
      entries.erase(it);
      // The erase has invalidated the iterator, so the loop must end here. Entries below a removed
      // directory stay.
      return;
    }
  }
}

std::string Platform::Dacl(const std::string& path) {
  Entry* entry = Find(P(path));
  return entry != nullptr ? entry->dacl : "<missing>";
}

// Stands for the layer's open that follows no link. Null with lastError set on failure.
Entry* Platform::Open(const std::string& path) {
  // The exchange happens before the lookup and the link check, so a test can list a plain
  // directory and have it turn into a junction by the time something is opened.
  auto planted = junctionsAtOpen.find(path);
  if (planted != junctionsAtOpen.end()) {
    for (const std::string& at : planted->second) {
      Entry* entry = Find(at);
      if (entry != nullptr) {
        entry->attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        entry->reparseTag = 0xA0000003U;  // IO_REPARSE_TAG_MOUNT_POINT
      }
    }
  }
  if (HasOverlongComponent(path)) {
    lastError = ERROR_FILENAME_EXCED_RANGE;
    return nullptr;
  }
  Entry* entry = Find(path);
  if (entry == nullptr) {
    lastError = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  // The entry itself, and every directory between it and its operand's
  // directory part, must be no link.
  std::string operandDir;
  // The longest operand directory that holds path wins, and "" holds every path. The separator is
  // part of the comparison, so "a" does not hold "ab/f".
  for (const std::string& dir : operandDirs) {
    if ((dir.empty() || path.compare(0, dir.size() + 1, dir + ACLGRAFT_SEP) == 0) &&
        dir.size() >= operandDir.size()) {
      operandDir = dir;
    }
  }
  // With operand directories "a" and "a/b", the path "a/b/c/f" has "a/b/c/f" and "a/b/c" checked,
  // but not "a/b" or "a": a link in the part the user typed is allowed. A step with no entry is
  // passed over.
  for (std::string at = path; !at.empty() && at != operandDir; at = Parent(at)) {
    const Entry* step = Find(at);
    if (step != nullptr && IsLinkAttr(step->attributes, step->reparseTag)) {
      lastError = ERROR_STOPPED_ON_SYMLINK;
      return nullptr;
    }
  }
  return entry;
}

int Platform::CallCount(const std::string& prefix) const {
  int count = 0;
  // The prefix "SetEntrySecurityA " counts compare-only calls as well, since their mark comes
  // after the path.
  for (const std::string& call : calls) count += call.compare(0, prefix.size(), prefix) == 0;
  return count;
}

Platform& Current() { return *current; }

std::recursive_mutex& ScriptLock() { return scriptLock; }

namespace {
// A depth rather than a flag, because the recursive lock lets one thread nest guards. Being per
// thread, it tells InScript about the calling thread only.
thread_local int scriptDepth = 0;
}  // namespace

ScriptGuard::ScriptGuard() : lock_(scriptLock) { ++scriptDepth; }
ScriptGuard::~ScriptGuard() { --scriptDepth; }
bool InScript() { return scriptDepth > 0; }

// Only the calling thread's last error is cleared. Blocks still allocated are unknown to the new
// Platform, so they must be freed before this.
void Reset() {
  std::lock_guard<std::recursive_mutex> lock(scriptLock);
  delete current;
  current = new Platform();
  lastError = 0;
}

std::string P(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '/') c = ACLGRAFT_SEP;
  }
  return out;
}

}  // namespace fake

using fake::Current;

HANDLE FindFirstEntryA(LPCSTR pattern, WIN32_FIND_DATAA* record) {
  fake::ScriptGuard lock;
  fake::Platform& fs = Current();
  fs.calls.push_back(std::string("FindFirstEntryA ") + pattern);
  auto error = fs.findError.find(pattern);
  if (error != fs.findError.end()) {
    fake::lastError = error->second;
    return INVALID_HANDLE_VALUE;
  }
  if (fake::HasOverlongComponent(pattern)) {
    fake::lastError = ERROR_FILENAME_EXCED_RANGE;
    return INVALID_HANDLE_VALUE;
  }
  // Planted errors are keyed by the whole pattern, but a denial by the directory being listed.
  const std::string dir = fake::Parent(pattern);
  const std::string leaf = fake::Leaf(pattern);
  if (fake::Denied(fs, dir)) {
    fake::lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_unique<fake::Search>();
  search->pattern = pattern;
  const fake::Entry* parent = fs.Find(dir);
  if (!dir.empty() && (parent == nullptr || (parent->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)) {
    fake::lastError = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  // Only a pattern with a wildcard yields "." and "..", so a caller that lists must skip them,
  // while a lookup of one name never meets them.
  if (HasWildcard(leaf.c_str())) {
    for (const char* dot : {".", ".."}) {
      if (MatchName(leaf.c_str(), dot)) {
        search->records.push_back(fake::Record(dot, FILE_ATTRIBUTE_DIRECTORY, 0));
      }
    }
  }
  for (const fake::Entry& entry : fs.entries) {
    const std::string name = fake::Leaf(entry.path);
    // A short name matches regardless of case, yet the record still carries the long name as
    // cFileName.
    const bool byShortName =
        !entry.shortName.empty() && MatchNameIgnoringCase(leaf.c_str(), entry.shortName.c_str());
    if (fake::Parent(entry.path) == dir && (MatchName(leaf.c_str(), name.c_str()) || byShortName)) {
      search->records.push_back(fake::Record(name, entry.attributes, entry.reparseTag));
      // The field has 14 characters and the record was zeroed, so copying at most 13 leaves a
      // terminator.
      strncpy(search->records.back().cAlternateFileName, entry.shortName.c_str(), 13);
    }
  }
  if (search->records.empty()) {
    fake::lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  *record = search->records[0];
  // Record 0 goes out with this call. Ownership passes to the handle, which FindClose must receive
  // once; on the failing returns above, the unique_ptr frees the search and openSearches stays as
  // it was.
  search->next = 1;
  ++fs.openSearches;
  return search.release();
}

BOOL FindNextEntryA(HANDLE handle, WIN32_FIND_DATAA* record) {
  fake::ScriptGuard lock;
  fake::Search* search = static_cast<fake::Search*>(handle);
  fake::Platform& fs = Current();
  auto failure = fs.listingFailure.find(search->pattern);
  // after counts records already handed out, the first one included: with 3, three records arrive
  // and the next call fails. Asked before the end of the list, so the planted code can also
  // replace ERROR_NO_MORE_FILES.
  if (failure != fs.listingFailure.end() &&
      search->next >= static_cast<size_t>(failure->second.after)) {
    return fake::Fail(failure->second.code);
  }
  if (search->next >= search->records.size()) return fake::Fail(ERROR_NO_MORE_FILES);
  *record = search->records[search->next++];
  return 1;
}

BOOL FindClose(HANDLE handle) {
  fake::ScriptGuard lock;
  delete static_cast<fake::Search*>(handle);
  --Current().openSearches;
  return 1;
}

DWORD GetEntryAttributesA(LPCSTR name, LPDWORD reparseTag) {
  fake::ScriptGuard lock;
  Current().calls.push_back(std::string("GetEntryAttributesA ") + name);
  *reparseTag = 0;
  if (fake::HasOverlongComponent(name)) {
    fake::lastError = ERROR_FILENAME_EXCED_RANGE;
    return INVALID_FILE_ATTRIBUTES;
  }
  // Uses Find, not Open: a link is reported as itself with its tag, and no planted junction is
  // triggered.
  const fake::Entry* entry = Current().Find(name);
  if (entry == nullptr) {
    fake::lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_FILE_ATTRIBUTES;
  }
  *reparseTag = entry->reparseTag;
  return entry->attributes;
}

// The caller owns the block and gives it back with LocalFree.
BOOL GetEntrySecurityA(LPCSTR path, DWORD, PSECURITY_DESCRIPTOR* descriptor) {
  fake::ScriptGuard lock;
  fake::Platform& fs = Current();
  fs.calls.push_back(std::string("GetEntrySecurityA ") + path);
  *descriptor = nullptr;
  auto error = fs.readError.find(path);
  if (error != fs.readError.end()) return fake::Fail(error->second);
  if (fake::Denied(fs, path)) return fake::Fail(ERROR_ACCESS_DENIED);
  const fake::Entry* entry = fs.Open(path);
  if (entry == nullptr) return 0;
  const DWORD textLength = static_cast<DWORD>(entry->dacl.size() + 1);
  void* block = LocalAlloc(LMEM_FIXED, sizeof(fake::SelfRelative) + textLength);
  if (block == nullptr) return 0;
  fake::SelfRelative* head = static_cast<fake::SelfRelative*>(block);
  head->magic = fake::kSelfRelativeMagic;
  head->length = textLength;
  memcpy(head + 1, entry->dacl.c_str(), textLength);
  *descriptor = block;
  return 1;
}

BOOL MakeAbsoluteSD(PSECURITY_DESCRIPTOR selfRelative, PSECURITY_DESCRIPTOR absolute,
                    LPDWORD absoluteSize, PACL dacl, LPDWORD daclSize, PACL sacl,
                    LPDWORD saclSize, PSID owner, LPDWORD ownerSize, PSID group,
                    LPDWORD groupSize) {
  fake::ScriptGuard lock;
  fake::Platform& fs = Current();
  const fake::SelfRelative* head = static_cast<const fake::SelfRelative*>(selfRelative);
  if (head->magic != fake::kSelfRelativeMagic) return fake::Fail(ERROR_INVALID_SECURITY_DESCR);
  // The first of two calls: a null absolute asks for the sizes only, and normally fails with the
  // scripted code.
  if (absolute == nullptr) {
    fs.calls.push_back("MakeAbsoluteSD query");
    *absoluteSize = sizeof(fake::Absolute);
    *daclSize = head->length;
    *saclSize = *ownerSize = *groupSize = fs.extraPartSize;
    // A negative code makes the size query itself succeed, with nothing converted.
    if (fs.sizeQueryCode < 0) return 1;
    return fake::Fail(static_cast<DWORD>(fs.sizeQueryCode));
  }
  fs.calls.push_back("MakeAbsoluteSD convert");
  if (fs.convertError != 0) return fake::Fail(fs.convertError);
  // With a nonzero extraPartSize the caller must bring blocks for the SACL, owner and group too.
  // Only their presence is checked; nothing is written to them.
  const bool partsGiven = fs.extraPartSize == 0 || (sacl != nullptr && owner != nullptr &&
                                                     group != nullptr);
  if (*absoluteSize < sizeof(fake::Absolute) || dacl == nullptr || *daclSize < head->length ||
      !partsGiven) {
    return fake::Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  (void)saclSize;
  (void)ownerSize;
  (void)groupSize;
  memcpy(dacl, head + 1, head->length);
  fake::Absolute* out = static_cast<fake::Absolute*>(absolute);
  out->magic = fake::kAbsoluteMagic;
  out->dacl = dacl;
  return 1;
}

BOOL SetEntrySecurityA(LPCSTR path, PSECURITY_DESCRIPTOR descriptor, DWORD flags,
                       LPDWORD changed) {
  // The test's hook runs first, outside the lock: it may hold this thread
  // while the others go on.
  std::function<DWORD(const std::string&)> hook;
  {
    fake::ScriptGuard lock;
    hook = Current().beforeWrite;
  }
  // A nonzero result is the code to fail with, but it is returned only after the call has been
  // logged and counted.
  const DWORD planted = hook ? hook(path) : 0;
  fake::ScriptGuard lock;
  fake::Platform& fs = Current();
  fs.calls.push_back(std::string("SetEntrySecurityA ") + path +
                     ((flags & ENTRY_SECURITY_COMPARE_ONLY) != 0 ? " (compare only)" : ""));
  // Counts compare-only and failing calls too; PendingInterrupt measures interruptAtWrite against
  // this number.
  ++fs.writes;
  *changed = 0;
  const fake::Absolute* in = static_cast<const fake::Absolute*>(descriptor);
  if (in->magic != fake::kAbsoluteMagic) return fake::Fail(ERROR_INVALID_PARAMETER);
  if (planted != 0) return fake::Fail(planted);
  auto error = fs.writeError.find(path);
  if (error != fs.writeError.end()) return fake::Fail(error->second);
  if (fake::Denied(fs, path)) return fake::Fail(ERROR_ACCESS_DENIED);
  fake::Entry* entry = fs.Open(path);
  if (entry == nullptr) return 0;
  const std::string dacl = reinterpret_cast<const char*>(in->dacl);
  if (entry->dacl == dacl) return 1;
  *changed = 1;
  // *changed is already 1 here, so a comparison reports that a write would replace the DACL
  // without touching it.
  if ((flags & ENTRY_SECURITY_COMPARE_ONLY) != 0) return 1;
  fs.calls.push_back(std::string("DACL replaced ") + path);
  entry->dacl = dacl;
  return 1;
}

BOOL SetWalkOperandsA(LPCSTR srcPattern, LPCSTR dstPattern) {
  fake::ScriptGuard lock;
  Current().calls.push_back(std::string("SetWalkOperandsA ") + (srcPattern ? srcPattern : "-") +
                            " " + (dstPattern ? dstPattern : "-"));
  Current().operandDirs.clear();
  for (LPCSTR pattern : {srcPattern, dstPattern}) {
    // A pattern without a separator adds "", which Open takes as holding every path. A null
    // pattern adds nothing.
    if (pattern != nullptr) Current().operandDirs.push_back(fake::Parent(pattern));
  }
  return 1;
}

#if ACLGRAFT_BACKUP_PRIVILEGES
BOOL EnableBackupPrivileges(LPCSTR* missing) {
  fake::ScriptGuard lock;
  fake::Platform& fs = Current();
  fs.calls.push_back("EnableBackupPrivileges");
  *missing = nullptr;
  if (!fs.missingPrivilege.empty()) {
    *missing = fs.missingPrivilege.c_str();
    return fake::Fail(ERROR_NOT_ALL_ASSIGNED);
  }
  if (fs.privilegeError != 0) return fake::Fail(fs.privilegeError);
  fs.backupEnabled = true;
  return 1;
}
#endif

// Output goes to the process's own standard output, which the tests capture.
BOOL WriteOutputA(LPCSTR text, DWORD length) {
  fake::ScriptGuard lock;
  // When status and output share a terminal, both are appended to one text, which keeps their
  // order for the test to check.
  if (Current().statusTerminal && Current().statusShares) Current().terminal.append(text, length);
  return fwrite(text, 1, length, stdout) == length ? 1 : 0;
}

BOOL FlushOutput() { return fflush(stdout) == 0 && !ferror(stdout) ? 1 : 0; }

BOOL EnterWalkThread() { return 1; }
void LeaveWalkThread() {}
void SetWalkThreads(BOOL) {}

void HoldInterrupts() {
  fake::ScriptGuard lock;
  Current().calls.push_back("HoldInterrupts"); }

int PendingInterrupt() {
  std::function<void()> hook;
  {
    fake::ScriptGuard lock;
    hook = Current().atInterruptCheck;
  }
  // Called outside the lock from a copy, so that the hook may block this thread while others use
  // the script.
  if (hook) hook();
  fake::ScriptGuard lock;
  const fake::Platform& fs = Current();
  if (fs.interruptNow != 0) return fs.interruptNow;
  // With interruptAtWrite 2, the signal is reported from the second write call on; 0 turns this
  // off. interruptNow goes before it.
  return fs.interruptAtWrite > 0 && fs.writes >= fs.interruptAtWrite ? fs.interruptSignal : 0;
}

DWORD GetLastError() { return fake::lastError; }

void SetLastError(DWORD code) { fake::lastError = code; }

DWORD FormatMessageA(DWORD, LPCVOID, DWORD code, DWORD, LPSTR buffer, DWORD size, va_list*) {
  fake::ScriptGuard lock;
  const fake::Platform& fs = Current();
  auto text = fs.texts.find(code);
  if (text == fs.texts.end()) return fake::Fail(ERROR_MR_MID_NOT_FOUND);
  // A text too long is cut to leave room for the null: a size of 10 takes 9 characters. The size
  // must be at least 1.
  const size_t length = text->second.size() < size - 1 ? text->second.size() : size - 1;
  memcpy(buffer, text->second.c_str(), length);
  buffer[length] = '\0';
  return static_cast<DWORD>(length);
}

HLOCAL LocalAlloc(UINT, SIZE_T bytes) {
  fake::ScriptGuard lock;
  fake::Platform& fs = Current();
  // With 2, two allocations succeed and every later one fails, as the count stays at 0. A negative
  // count never fails.
  if (fs.allocationsBeforeFailure == 0) {
    fs.calls.push_back("LocalAlloc failed");
    fake::lastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  if (fs.allocationsBeforeFailure > 0) --fs.allocationsBeforeFailure;
  // malloc(0) may return null, which would look like a failed allocation.
  void* block = malloc(bytes == 0 ? 1 : bytes);
  fs.liveBlocks.insert(block);
  return block;
}

HLOCAL LocalFree(HLOCAL block) {
  fake::ScriptGuard lock;
  fake::Platform& fs = Current();
  // A null block is normally not held either, so it is logged as well. Returning the block, not
  // null, is how LocalFree reports failure.
  if (fs.liveBlocks.erase(block) == 0) {
    fs.calls.push_back("LocalFree of a block not held");  // a double free, caught
    return block;
  }
  free(block);
  return nullptr;
}

BOOL OpenStatusTerminal(LPDWORD sharesOutput) {
  fake::ScriptGuard lock;
  *sharesOutput = Current().statusTerminal && Current().statusShares ? 1 : 0;
  return Current().statusTerminal ? 1 : 0;
}

DWORD GetStatusColumns() {
  fake::ScriptGuard lock;
  Current().calls.push_back("GetStatusColumns");
  return Current().statusColumns;
}

BOOL WriteStatusA(LPCSTR text, DWORD length) {
  fake::ScriptGuard lock;
  Current().status.append(text, length);
  // Kept with the scripted time, so that a test can check when each status text was written as
  // well as what it said.
  Current().statusWrites.push_back({Current().tick, std::string(text, length)});
  Current().terminal.append(text, length);
  return 1;
}

ULONGLONG GetTickCount64() {
  fake::ScriptGuard lock;
  // Reading the clock does not advance it: time stands still until the script's tick is changed.
  ++Current().clockReads;
  return Current().tick;
}

BOOL MatchEntryNameA(LPCSTR pattern, LPCSTR name) { return MatchName(pattern, name); }
