// How a name that the walk hands the layer reaches its entry: by held
// directory handles, one component at a time.
//
// - Each operand's directory part is opened once, as typed, when the walk
//   names its operands (a junction or link there is the user's choice; Win32
//   reads the typed text, "x.\\" as x), and its handle is held for the walk.
//   An operand that names a directory itself by "." or ".." keeps that
//   directory; a drive's root ("X:\") is that root, while "X:" alone is the
//   drive's current directory.
// - Every component below a kept place is opened by its one name relative to
//   the handle of the directory that holds it (NtCreateFile with
//   RootDirectory), never following a reparse point: no full name is built,
//   so nothing rewrites a name ("foo.", "t ", "..." and "CON" are themselves)
//   and nothing moved in above a held directory can lead the open elsewhere.
//   Each thread keeps the chain of directories it last walked, one handle a
//   level of each tree, so that a depth-first walk opens each directory once.
// - A directory opened so is taken only when its parent, asked again through
//   a listing, holds that very directory under that name and as no reparse
//   point: a system that follows a link on the open (Wine follows a Unix
//   link) is caught there, and a directory exchanged for a link between the
//   listing and the open is refused as a link.
// - A listed name holding '\\' or '/' (a Unix name under Wine, a share from
//   a Unix server) is one entry that no name can reach: the listing hands it
//   on, and every call on it fails with ERROR_INVALID_NAME.
// - A name below no kept place (an operand whose directory could not be
//   opened) has its directory part opened as typed; its calls fail as the
//   system says.
#ifndef ACLGRAFT_PLATFORM_WIN_WIN_PLACES_H
#define ACLGRAFT_PLATFORM_WIN_WIN_PLACES_H

#include <atomic>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/win/win_handle.h"

// A held directory handle, shared by the chains and the calls that use it,
// with what is asked of it once, when it is opened: its path as the system
// keeps it, and which file of which volume it is. Read-only after that, so
// that threads may share it.
class HeldDirectory : public FileHandle {
 public:
  // access: what the handle was granted beyond FILE_READ_ATTRIBUTES and
  // SYNCHRONIZE; shared: whether other threads use it too.
  HeldDirectory(HANDLE handle, DWORD access, bool shared);
  DWORD access;
  bool shared;
  // Whether a listing reads through this very handle now (one at a time).
  std::atomic<bool> listing{false};
  bool named = false;  // whether name could be had
  std::wstring name;
  bool known = false;  // whether volume and id could be had
  DWORD volume = 0;
  LONGLONG id = 0;
};
typedef std::shared_ptr<HeldDirectory> HeldHandle;

// One entry as the layer reaches it: the held directory that holds it and its
// one component there, or the directory itself (an operand's kept place).
struct EntryAt {
  HeldHandle parent;
  std::wstring leaf;  // empty: parent itself is the entry
  HeldHandle held;    // the entry, when this thread holds it as a directory
};

// Which operand's tree a name is of, where the text alone cannot tell (one
// operand's place inside the other's, read otherwise by Win32): the search
// and the read are of the source, the write of the destination, and a look
// at an entry's attributes of the destination unless it names a place itself.
enum NameUse { kSourceName, kDestinationName, kEitherName };

// Finds where name lies: its parent directory reached and held. false with
// the last-error code (ERROR_PATH_NOT_FOUND for a missing or non-directory
// component, kLinkRefusal for a link on the way, ERROR_INVALID_NAME for a
// name that holds an unreachable listed one).
bool FindEntry(LPCSTR name, NameUse use, EntryAt* entry);

// Opens the entry itself with access (and SYNCHRONIZE, FILE_READ_ATTRIBUTES),
// never following a reparse point. A link, or a directory that is not the
// one its parent holds under that name, is refused with kLinkRefusal.
// INVALID_HANDLE_VALUE and the code on failure.
HANDLE OpenEntry(const EntryAt& entry, DWORD access);

// The directory record of the entry, as its parent lists it. false with the
// code when there is none.
bool ListedRecord(const EntryAt& entry, WIN32_FIND_DATAW* record);

// A handle to list dir through: dir's own when no other listing or thread
// uses it (*borrowed true; give it back with EndListing), else one opened
// anew.
HANDLE OpenForListing(const HeldHandle& dir, bool* borrowed);
void EndListing(const HeldHandle& dir);

// Notes a listed name that no name can reach (it holds a separator): dir is
// the directory part the walk names it by.
void NoteUnreachable(const char* dir, size_t dirLength, const char* leaf);

// The native calls beneath: NtCreateFile relative to a held directory, and
// the directory listing through a handle of its own.
typedef LONG NTSTATUS_CODE;

// Opens name (one component; empty: root itself) relative to root with
// access and SYNCHRONIZE | FILE_READ_ATTRIBUTES, never following a reparse
// point; options adds to the open's options (FILE_DIRECTORY_FILE). The
// system's status; 0 with *handle on success.
NTSTATUS_CODE OpenRelative(HANDLE root, const std::wstring& name, DWORD access, DWORD options,
                           HANDLE* handle);

// Opens root's directory anew for a listing of its own.
HANDLE OpenListing(HANDLE root);

// One listing through a handle of its own, record by record.
class DirectoryQuery {
 public:
  // mask: one name to look up, or null for every entry.
  DirectoryQuery(HANDLE listing, const std::wstring* mask) : listing_(listing), mask_(mask) {}
  DirectoryQuery(const DirectoryQuery&) = delete;
  DirectoryQuery& operator=(const DirectoryQuery&) = delete;

  // The next record into *record, its name into *name and the file's id into
  // *id; false with ERROR_NO_MORE_FILES at the end, or the system's code.
  bool Next(WIN32_FIND_DATAW* record, std::wstring* name, LONGLONG* id);

 private:
  HANDLE listing_;
  const std::wstring* mask_;
  bool started_ = false;
  size_t at_ = 0;
  bool more_ = false;  // whether a record follows the one at at_
  alignas(8) char batch_[16384];
};

// Whether the directory opened at handle is the one root holds under name,
// as root's listing shows it now: the same file, and a reparse point there
// only when handle is that reparse point itself. false with kLinkRefusal
// when not, or the system's code when root could not be asked.
bool IsHeldThere(const HeldDirectory& root, const std::wstring& name, HANDLE handle);

// Notes what a listing of dir said of its entry name (the file's id and its
// attributes), for the walk: a directory opened by that name later is the
// one listed when it is that file and the listing showed no reparse point
// there, with no second listing.
void NoteListed(const HeldDirectory& dir, const std::wstring& name, LONGLONG id,
                DWORD attributes);

// Whether the object open at handle, by leaf, lies in the directory open at
// root, by the paths the system keeps for the two handles. false with
// kLinkRefusal when not.
bool IsInside(const HeldDirectory& root, HANDLE handle, const std::wstring& leaf);

// The record of the entry root holds under name: the record whose own name
// or short name is name, regardless of case (the system's lookup rule);
// one of exactly that name first. false with ERROR_FILE_NOT_FOUND when
// there is none.
bool FindListed(const HeldDirectory& root, const std::wstring& name, WIN32_FIND_DATAW* record);

// Conversions between the program's byte strings and UTF-16. In UTF-8 (the
// program's code page) they are lossless both ways: a lone surrogate, which
// an NTFS name may hold, is its own three bytes (WTF-8). false with
// ERROR_NO_UNICODE_TRANSLATION for text that does not convert.
bool WideText(const char* text, size_t length, std::wstring* wide);
bool NarrowText(const wchar_t* text, size_t length, std::string* narrow);

#endif
