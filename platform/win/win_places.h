// How a name that the walk hands the layer reaches its entry.
//
// - Each operand's directory part is opened once, as typed, when the walk
//   names its operands (a junction or link there is the user's choice), and
//   the place it leads to is kept: its volume, its path from the volume's
//   root, and its "\\?\" name. An operand that names a directory itself by
//   "." or ".." keeps that directory; a drive's root ("X:\") is that root,
//   while "X:" alone is the drive's current directory.
// - Every name below a kept place is reached as the place's "\\?\" name
//   followed by the rest of the name, through the wide calls. Win32 would
//   otherwise rewrite it (a component's trailing '.' or ' ' dropped, "..."
//   resolved), so that "foo." reached foo. The rest is taken as it stands:
//   every entry the walk derives is its own, as the file system holds it.
// - An entry opened by such a name is accepted only when the object opened
//   is found at the kept place followed by the rest of the name (a junction
//   or link put in the middle of the name after the walk looked leads
//   elsewhere). The comparison is exact; a short (8.3) name in the rest is
//   no link: each component's long name is taken when the plain one
//   differs. A system that reports a path without its components' trailing
//   dots or spaces (Wine) has the object confirmed by identity instead:
//   reached again from the kept place one exact name at a time, never
//   following a reparse point, it must be the same file of the same volume.
// - A name below no kept place (an operand whose directory could not be
//   opened) is used as typed; its calls fail as the system says.
#ifndef ACLGRAFT_PLATFORM_WIN_WIN_PLACES_H
#define ACLGRAFT_PLATFORM_WIN_WIN_PLACES_H

#include <string>

#include "platform/platform.h"

struct KeptPlace;

class EntryName {
 public:
  // false with the last-error code when name is no text of the program's
  // code page.
  bool Resolve(LPCSTR name);

  // The name for the wide calls.
  const wchar_t* Path() const { return path_.c_str(); }
  // Whether the name is below a kept place.
  bool IsBelowPlace() const { return place_ != nullptr; }
  // Whether it names the kept place itself ("X:\", "src\..", "C:").
  bool IsPlaceItself() const { return place_ != nullptr && rest_.empty(); }
  // The last component below the kept place; empty for the place itself.
  std::wstring Leaf() const;

  // Whether the object open at handle may stand for the name: no
  // name-surrogate reparse point, and found where the name says. false with
  // ERROR_STOPPED_ON_SYMLINK for a link or an object elsewhere, or with the
  // system's code when the object could not be asked.
  bool IsAt(HANDLE handle) const;

 private:
  // The rest with each component's long name, as the directory lists it.
  bool LongRest(std::wstring* rest) const;

  const KeptPlace* place_ = nullptr;
  std::wstring path_;
  std::wstring rest_;  // the components below place_, one '\\' between them
};

// Opens the entry itself, never following a reparse point in its last
// component.
HANDLE OpenEntry(const EntryName& name, DWORD access);

// The record of the entry that path names, by a search for it: the record
// whose own name or short name is leaf, regardless of case (a search takes
// the name as a pattern: Wine's takes "FOO." for foo too). false with the
// code when there is none.
bool FindOwnRecord(const wchar_t* path, const std::wstring& leaf, WIN32_FIND_DATAW* record);

// The program's text in the program's code page, as UTF-16; false with
// ERROR_NO_UNICODE_TRANSLATION when it is no such text.
bool WideText(const char* text, size_t length, std::wstring* wide);

#endif
