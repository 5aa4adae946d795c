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
#else
#define ACLGRAFT_SEP '/'
#define ACLGRAFT_SEP_STR "/"
#define ACLGRAFT_SLASH_FLAGS 0
#define ACLGRAFT_DRIVES 0
#endif

// Not a Win32 call: the attributes of the entry itself, without following a
// link in its last component, and its reparse tag (0 when it has none).
// INVALID_FILE_ATTRIBUTES and the last-error code on failure.
DWORD GetEntryAttributesA(LPCSTR name, LPDWORD reparseTag);

// Not a Win32 call: names the walk's two operands before it begins and, both
// null, tells that it is over. The POSIX layer resolves each operand's own
// directory part once, as given, and holds it; every other part of every name
// it is then handed is reached from held directories without following a
// link (platform/posix/posix_tree.h). Nothing to do on Windows.
BOOL SetWalkOperandsA(LPCSTR srcPattern, LPCSTR dstPattern);

// Not Win32 calls: GetFileSecurityA and SetFileSecurityA for the DACL, on
// the entry itself, never through a link. The entry is opened without
// following one; a name-surrogate reparse point there, or an object opened
// that is not the one named below the walk's operands (a junction or link
// in the middle of the name), is refused with ERROR_STOPPED_ON_SYMLINK.
// GetEntrySecurityA answers a call without a buffer as GetFileSecurityA
// does: ERROR_INSUFFICIENT_BUFFER and the size.
BOOL GetEntrySecurityA(LPCSTR name, PSECURITY_DESCRIPTOR buffer, DWORD length, LPDWORD needed);
BOOL SetEntrySecurityA(LPCSTR name, PSECURITY_DESCRIPTOR descriptor);

// Not Win32 calls: from HoldInterrupts on, an interrupt (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT; on Windows Ctrl-C and Ctrl-Break) no longer ends the
// program at once but is recorded, so that the walk can end between pairs
// and no pair is left half-written. One the program was started with
// ignoring stays ignored. PendingInterrupt gives the first one's signal
// number (Ctrl-C is SIGINT, Ctrl-Break SIGBREAK, 21), or 0.
void HoldInterrupts();
int PendingInterrupt();

// Not Win32 calls: where standard output is a console that shows another
// code page than the program's own (Windows, with UTF-8 as the program's
// code page), PrepareConsoleOutput has it show UTF-8 for the run and
// RestoreConsoleOutput gives the user's code page back. Nothing elsewhere.
void PrepareConsoleOutput();
void RestoreConsoleOutput();

#endif
