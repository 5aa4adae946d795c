// A scripted, in-memory platform: a list of entries in listing order, an
// error to give per path and operation, and a log of calls. It stands in for
// the operating system where real files cannot show a failure path.
#ifndef ACLGRAFT_TESTS_FAKE_PLATFORM_H
#define ACLGRAFT_TESTS_FAKE_PLATFORM_H

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

struct Entry {
  std::string path;  // full name, with the platform's separator
  DWORD attributes;
  DWORD reparseTag;
  std::string dacl;
  std::string shortName;  // an 8.3 alias, which a search also matches
};

struct ListingFailure {
  int after;   // entries handed out (dot entries included) before it fails
  DWORD code;
};

struct Platform {
  std::vector<Entry> entries;
  std::map<std::string, DWORD> findError;   // pattern -> code of FindFirstEntryA
  std::map<std::string, ListingFailure> listingFailure;  // pattern -> FindNextEntryA failure
  std::map<std::string, DWORD> readError;   // path -> code of GetFileSecurityA
  std::map<std::string, DWORD> writeError;  // path -> code of SetFileSecurityA
  // MakeAbsoluteSD's size query: fails with this code, or succeeds when -1.
  long long sizeQueryCode = ERROR_INSUFFICIENT_BUFFER;
  DWORD convertError = 0;         // a second MakeAbsoluteSD failing with this code
  DWORD extraPartSize = 0;        // the size reported for the SACL, owner and group
  int allocationsBeforeFailure = -1;  // -1: never fail
  // An interrupt (its signal number) that comes with the nth write, counted
  // from 1; 0: none comes.
  int interruptAtWrite = 0;
  int interruptSignal = 2;
  int writes = 0;
  // An interrupt that is pending from the moment a test sets it.
  int interruptNow = 0;
  // Called with each write's path before it is made, outside the script's
  // lock, on the walk's own thread: it may hold that thread (a latch), or
  // give a code for the write to fail with (0: none).
  std::function<DWORD(const std::string& path)> beforeWrite;
  // Called at each look for an interrupt, outside the lock, on the thread
  // that looks: the walk looks before every pair it may start.
  std::function<void()> atInterruptCheck;
  // path -> the entries that become junctions just as path is opened
  std::map<std::string, std::vector<std::string>> junctionsAtOpen;
  std::vector<std::string> operandDirs;  // as the walk named them
  // -b: the privilege the token does not hold ("" when it holds both), or
  // else a code for the call to fail with (0: none); whether the run
  // enabled them. The paths that deny the account everything (a listing of
  // the directory, a read, a write) unless it did.
  std::string missingPrivilege;
  DWORD privilegeError = 0;
  bool backupEnabled = false;
  std::set<std::string> denied;
  std::map<DWORD, std::string> texts;  // FormatMessageA's texts
  std::vector<std::string> calls;
  // The clock GetTickCount64 reads; a test moves it (from atInterruptCheck,
  // before each pair, say).
  ULONGLONG tick = 0;
  // Standard error: a terminal when statusTerminal, standard output the
  // same one when statusShares, statusColumns wide (0: nothing may be drawn).
  bool statusTerminal = false;
  bool statusShares = true;
  DWORD statusColumns = 80;
  std::string status;    // what went to standard error
  struct StatusWrite {
    ULONGLONG tick;  // the clock then
    std::string text;
  };
  std::vector<StatusWrite> statusWrites;  // the same, one write at a time
  int clockReads = 0;
  std::string terminal;  // what the shared terminal got, from both, in order
  std::set<void*> liveBlocks;
  int openSearches = 0;

  Entry* Find(const std::string& path);
  void AddDir(const std::string& path, const std::string& dacl = "dir");
  void AddFile(const std::string& path, const std::string& dacl = "file",
               const std::string& shortName = "");
  void AddLink(const std::string& path, DWORD attributes, DWORD tag);
  void Remove(const std::string& path);
  std::string Dacl(const std::string& path);
  int CallCount(const std::string& prefix) const;
  // The entry for a read or a write through a handle: opened without
  // following a link, and refused (ERROR_STOPPED_ON_SYMLINK) when it, or a
  // directory between it and its operand's directory part, is one.
  Entry* Open(const std::string& path);
};

// The one platform the fake declarations reach; Reset() empties it. Each
// call takes ScriptLock(), so the walk's threads may share it; a test that
// changes it while threads run takes the lock too.
Platform& Current();
std::recursive_mutex& ScriptLock();
void Reset();

// Held by each call of the script while it works: ScriptLock(), and a mark
// on the thread, so that a test of the program's own allocations can leave
// the script's bookkeeping out (InScript()).
class ScriptGuard {
 public:
  ScriptGuard();
  ~ScriptGuard();
  ScriptGuard(const ScriptGuard&) = delete;
  ScriptGuard& operator=(const ScriptGuard&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};
bool InScript();

// Turns '/' in a test's path into the platform's separator.
std::string P(const std::string& path);

}  // namespace fake

#endif
