// The one boundary between the program and the operating system.
//
// The core calls the Win32 operations by their Win32 names. On Windows this
// header is the real API. Everywhere else (and in the scripted test platform)
// it declares our own versions of exactly what the core uses.
#ifndef ACLGRAFT_PLATFORM_PLATFORM_H
#define ACLGRAFT_PLATFORM_PLATFORM_H

#if defined(_WIN32) && !defined(ACLGRAFT_OWN_PLATFORM)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif
// The walk's searches are the layer's own on Windows too (listed through
// held directory handles), and so is the call that closes one.
BOOL CloseEntrySearch(HANDLE search);
#define FindClose CloseEntrySearch
#else
#include "platform/own_api.h"
#endif

// The directory separator the core appends. On Windows '/' separates as
// well, and a drive's colon ends a directory part ("C:x"). Where the
// separator is '/', a leading '/' begins an absolute path, so only '-'
// introduces a flag.
#if defined(_WIN32)
#define ACLGRAFT_SEP '\\'
#define ACLGRAFT_SEP_STR "\\"
#define ACLGRAFT_SLASH_FLAGS 1
#define ACLGRAFT_DRIVES 1
#define ACLGRAFT_BACKUP_PRIVILEGES 1
#else
#define ACLGRAFT_SEP '/'
#define ACLGRAFT_SEP_STR "/"
#define ACLGRAFT_SLASH_FLAGS 0
#define ACLGRAFT_DRIVES 0
#define ACLGRAFT_BACKUP_PRIVILEGES 0
#endif

#if ACLGRAFT_BACKUP_PRIVILEGES
// Not a Win32 call: for a walk with -b, once, before it names its operands.
// Enables the backup and the restore privilege (SeBackupPrivilege,
// SeRestorePrivilege) in the process's token for the rest of the run. The
// layer opens every entry with backup intent, with or without them; with
// them enabled the system grants the listing, the read and the write of an
// entry whatever its DACL says. Each privilege is asked for on its own, so
// that a missing one can be named: 0 when the token does not hold one, with
// ERROR_NOT_ALL_ASSIGNED and *missing its name, and the token left as it
// was; 0 with the failed call's code and *missing null otherwise. Where
// there are no such privileges (POSIX, where root reads and writes every
// list) the command line refuses -b and there is no such call.
BOOL EnableBackupPrivileges(LPCSTR* missing);
#endif

// Not a Win32 call: the attributes of the entry itself, without following a
// link in its last component, and its reparse tag (0 when it has none).
// INVALID_FILE_ATTRIBUTES and the last-error code on failure.
DWORD GetEntryAttributesA(LPCSTR name, LPDWORD reparseTag);

// Not a Win32 call: names the walk's two operands before it begins and, both
// null, tells that it is over. The POSIX layer resolves each operand's own
// directory part once, as given, and holds it; every other part of every name
// it is then handed is reached from held directories without following a
// link (platform/posix/posix_tree.h). The Windows layer holds each operand's
// directory part as Win32 reads it and reaches every other part by one
// component at a time relative to a held handle (platform/win/win_places.h);
// where one operand's place lies inside the other's text but Win32 reads it
// as another directory, the search and GetEntrySecurityA take such a name as
// the source's, SetEntrySecurityA and GetEntryAttributesA as the
// destination's. 0 with the last-error code when the layer has no way at
// all to reach an entry so (on POSIX, a filter of system calls that refuses
// them all): the walk does not start.
BOOL SetWalkOperandsA(LPCSTR srcPattern, LPCSTR dstPattern);

// Not Win32 calls: the walk's directory search, as FindFirstFileA and
// FindNextFileA, closed with FindClose. On Windows every name below the
// walk's operands reaches its entries as the file system holds them (Win32
// itself reads "x.\\*" as x\\*), an entry is handed on only when the
// program's own rule matches its long name, and a listed name holding '\\'
// or '/' is handed on but fails every later call with ERROR_INVALID_NAME. A
// pattern may be of any length: only a component longer than the file
// system allows fails, with the system's code.
HANDLE FindFirstEntryA(LPCSTR pattern, WIN32_FIND_DATAA* record);
BOOL FindNextEntryA(HANDLE search, WIN32_FIND_DATAA* record);

// Not Win32 calls: the DACL of the entry itself, never through a link. The
// entry is opened once, without following a link; a name-surrogate reparse
// point there, or (on Windows) an object opened that is not the one its held
// parent directory holds under that name, is refused with
// ERROR_STOPPED_ON_SYMLINK.
//
// GetEntrySecurityA gives the DACL as a self-relative descriptor in a block
// of LocalAlloc, which the caller frees with LocalFree. attributes are the
// entry's as its listing gave them, or INVALID_FILE_ATTRIBUTES: a layer may
// leave out what an entry of that kind cannot have.
BOOL GetEntrySecurityA(LPCSTR name, DWORD attributes, PSECURITY_DESCRIPTOR* descriptor);

// SetEntrySecurityA makes the entry's DACL that of the absolute descriptor,
// whole or not at all, through that one open: the entry's own DACL is read
// first and, when it already equals the descriptor's, nothing is written.
// With ENTRY_SECURITY_COMPARE_ONLY it is compared and never written.
// *changed: 1 when the entry's DACL differed from the descriptor's (and,
// unless compare only, was replaced), 0 when it was equal already.
#define ENTRY_SECURITY_COMPARE_ONLY 0x1
BOOL SetEntrySecurityA(LPCSTR name, PSECURITY_DESCRIPTOR descriptor, DWORD flags,
                       LPDWORD changed);

// Not Win32 calls: from HoldInterrupts on, a stop signal no longer ends the
// program at once but is recorded, so that the walk can end between pairs
// and no pair is left half-written. On POSIX that is every signal whose
// default action ends the process and that can come from outside it
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGALRM, the real-time ones,
// ...; not SIGKILL, SIGSTOP or a fault's own signal); on Windows Ctrl-C and
// Ctrl-Break. One the program was started with ignoring stays ignored. A
// second stop signal while the first is honoured ends the program at once
// with the first one's status, pairs under way or not (on POSIX, SIGPIPE,
// SIGXFSZ and SIGXCPU, which the program's own calls raise again, never
// count as a second). PendingInterrupt gives the first one's signal number
// (Ctrl-C is SIGINT, Ctrl-Break SIGBREAK, 21), or 0.
void HoldInterrupts();
int PendingInterrupt();

// Not Win32 calls: each thread of a walk, other than the one that named its
// operands, calls EnterWalkThread before its first operation and, when that
// gave 1, LeaveWalkThread after its last. The POSIX layer gives such a
// thread its own current directory and lets go of the directories it held;
// it gives 0 when the process may open too few descriptors for one more
// thread's directories: that thread does no work, and the walk runs on
// those it has (the calling one at least), never short of descriptors
// that it took itself.
// SetWalkThreads(1) comes before a walk starts such threads, and
// SetWalkThreads(0) after the last has ended: meanwhile pairs whose
// entries turn out to be one directory (a rename can make two names lead to
// it) take turns on it, so that no pair's reads and writes of that
// directory's lists interleave with another's. With one thread there is
// nothing to take turns with, and nothing is spent on it.
#if defined(_WIN32) && !defined(ACLGRAFT_OWN_PLATFORM)
inline BOOL EnterWalkThread() { return 1; }
inline void LeaveWalkThread() {}
inline void SetWalkThreads(BOOL) {}
#else
BOOL EnterWalkThread();
void LeaveWalkThread();
void SetWalkThreads(BOOL many);
#endif

// Not Win32 calls: standard output. WriteOutputA takes length bytes of text
// in the program's code page, one or more whole lines, and passes them on in
// order: on a terminal at once, anywhere else buffered. FlushOutput writes
// out what is buffered; it gives 0 when any of the run's output could not be
// written. Output waits on its reader for as long as it takes while the
// walk runs; once a stop signal came, on whichever thread, it waits on as
// long as the reader takes something (on POSIX within 2 seconds at each
// wait), and gives up what is left only for a reader that takes nothing
// that long or is gone. A stop thus never ends the program while output
// waits: every pair under way, on every thread, finishes whole, and each
// pair written is listed unless the reader stopped reading. On Windows a
// Ctrl-C while output waits ends the program, but only once every DACL
// write under way on another thread is whole and with no new one started:
// no pair is cut there either; the lines not yet out are lost.
BOOL WriteOutputA(LPCSTR text, DWORD length);
BOOL FlushOutput();

// Not Win32 calls: what a person at a terminal sees of a long run, on
// standard error. OpenStatusTerminal asks once whether standard error is a
// terminal (on Windows a console): 0 when it is not, and the run then shows
// nothing there; *sharesOutput is 1 when standard output is that same
// terminal, whose lines would mix with a status line. GetStatusColumns
// gives the terminal's width now, or 0 when nothing may be drawn there (the
// width is unknown, or on POSIX the program runs in the background).
// WriteStatusA writes text to standard error at once.
BOOL OpenStatusTerminal(LPDWORD sharesOutput);
DWORD GetStatusColumns();
BOOL WriteStatusA(LPCSTR text, DWORD length);

// Not a Win32 call: 1 when an entry's own name matches pattern by the rule
// the walk's search applies to long names: byte for byte on POSIX; on
// Windows regardless of case, by Windows' own upper-case table.
BOOL MatchEntryNameA(LPCSTR pattern, LPCSTR name);

#endif
