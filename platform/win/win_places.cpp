#include "platform/win/win_places.h"

#include <winternl.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/link_policy.h"
#include "platform/path_parts.h"
#include "platform/win/win_handle.h"

struct KeptPlace {
  std::string prefix;  // the operand's text that names the place, as typed
  bool known = false;  // whether the place could be had when the walk began
  std::wstring reach;  // its \\?\ name, to reach the entries below it
  DWORD volume = 0;
  std::wstring path;  // from the volume's root, as Locate gives it
};

namespace {

std::vector<KeptPlace> places;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::wstring Joined(const std::wstring& base, const std::wstring& rest) {
  if (rest.empty()) return base;
  if (base.empty()) return rest;
  if (!base.empty() && base.back() == L'\\') return base + rest;
  return base + L'\\' + rest;
}

// The length of the operand's text that names the place kept for it.
size_t KeptPrefixLength(const char* pattern) {
  const size_t typed = strlen(pattern);
  const size_t named = WithoutTrailingSeparators(pattern, typed);
  // "X:\" is the drive's root: the separator after the colon is no trailing
  // one, and nothing is derived above it.
  if (named == 2 && pattern[1] == ':' && typed > 2) return typed;
  const size_t dir = DirectoryPartLength(pattern, named);
  const size_t leaf = named - dir;
  // "." and ".." name a directory that the system resolves as typed; the walk
  // derives names only inside it.
  const bool dots = (leaf == 1 || leaf == 2) && pattern[dir] == '.' && pattern[named - 1] == '.';
  return dots ? typed : dir;
}

// Where the object open at handle is: its volume, and its path from the
// volume's root (\a\b) after every junction and link on the way was
// followed, with each component as the open named it or the volume keeps it.
bool Locate(HANDLE handle, DWORD* volume, std::wstring* path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  std::vector<char> block(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
  auto* name = reinterpret_cast<FILE_NAME_INFO*>(block.data());
  while (!GetFileInformationByHandleEx(handle, FileNameInfo, name,
                                       static_cast<DWORD>(block.size()))) {
    if (GetLastError() != ERROR_MORE_DATA) return false;
    block.assign(sizeof(FILE_NAME_INFO) + name->FileNameLength, 0);
    name = reinterpret_cast<FILE_NAME_INFO*>(block.data());
  }
  *volume = info.dwVolumeSerialNumber;
  path->assign(name->FileName, name->FileNameLength / sizeof(wchar_t));
  return true;
}

// The \\?\ name of the directory that dir (as typed; "." when empty)
// spells, for the wide calls: the system's own reading of the typed text,
// taken once, and then nothing more is rewritten below it.
bool ReachOf(const std::wstring& dir, std::wstring* reach) {
  const DWORD length = GetFullPathNameW(dir.c_str(), 0, nullptr, nullptr);
  if (length == 0) return false;
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(dir.c_str(), length, &full[0], nullptr));
  if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) {
    *reach = full;
  } else if (full.compare(0, 2, L"\\\\") == 0) {
    *reach = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    *reach = L"\\\\?\\" + full;
  }
  return true;
}

bool Keep(const char* pattern, KeptPlace* place) {
  place->prefix.assign(pattern, KeptPrefixLength(pattern));
  std::wstring dir = L".";
  if ((!place->prefix.empty() && !WideText(place->prefix.data(), place->prefix.size(), &dir)) ||
      !ReachOf(dir, &place->reach)) {
    return false;
  }
  // The very place the entries below it will be reached from.
  const FileHandle handle(CreateFileW(place->reach.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle.IsOpen() && Locate(handle.Get(), &place->volume, &place->path);
}

// The kept place that name lies below: the longest prefix that ends at a
// component's boundary. Null when that operand's place is not known.
const KeptPlace* PlaceOf(const char* name) {
  const KeptPlace* best = nullptr;
  for (const KeptPlace& place : places) {
    const size_t length = place.prefix.size();
    if (strncmp(name, place.prefix.c_str(), length) != 0) continue;
    const bool boundary = length == 0 ? !IsSeparator(name[0]) && name[0] != '\0' && name[1] != ':'
                                      : IsSeparator(name[length - 1]) ||
                                            name[length - 1] == ':' || name[length] == '\0' ||
                                            IsSeparator(name[length]);
    if (boundary && (best == nullptr || length > best->prefix.size())) best = &place;
  }
  return best != nullptr && best->known ? best : nullptr;
}

}  // namespace

bool FindOwnRecord(const wchar_t* path, const std::wstring& leaf, WIN32_FIND_DATAW* record) {
  const HANDLE search = FindFirstFileW(path, record);
  if (search == INVALID_HANDLE_VALUE) return false;
  const int length = static_cast<int>(leaf.size());
  do {
    for (const wchar_t* own : {record->cFileName, record->cAlternateFileName}) {
      if (CompareStringOrdinal(own, -1, leaf.c_str(), length, TRUE) == CSTR_EQUAL) {
        FindClose(search);
        return true;
      }
    }
  } while (FindNextFileW(search, record));
  FindClose(search);
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

bool WideText(const char* text, size_t length, std::wstring* wide) {
  wide->clear();
  if (length == 0) return true;
  const int count = static_cast<int>(length);
  const int needed = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, count, nullptr, 0);
  if (needed <= 0) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  wide->resize(static_cast<size_t>(needed));
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, count, &(*wide)[0], needed);
  return true;
}

BOOL SetWalkOperandsA(LPCSTR srcPattern, LPCSTR dstPattern) {
  places.clear();
  for (LPCSTR pattern : {srcPattern, dstPattern}) {
    if (pattern == nullptr) continue;
    KeptPlace place;
    place.known = Keep(pattern, &place);
    places.push_back(place);
  }
  return 1;
}

bool EntryName::Resolve(LPCSTR name) {
  place_ = PlaceOf(name);
  rest_.clear();
  if (place_ == nullptr) return WideText(name, strlen(name), &path_);
  // The rest's components, with one separator between them.
  std::string rest;
  for (const char* at = name + place_->prefix.size(); *at != '\0';) {
    while (IsSeparator(*at)) ++at;
    const char* end = at;
    while (*end != '\0' && !IsSeparator(*end)) ++end;
    if (end == at) break;
    if (!rest.empty()) rest += '\\';
    rest.append(at, static_cast<size_t>(end - at));
    at = end;
  }
  if (!WideText(rest.data(), rest.size(), &rest_)) return false;
  path_ = Joined(place_->reach, rest_);
  return true;
}

std::wstring EntryName::Leaf() const {
  const size_t cut = rest_.rfind(L'\\');
  return cut == std::wstring::npos ? rest_ : rest_.substr(cut + 1);
}

bool EntryName::LongRest(std::wstring* rest) const {
  rest->clear();
  for (size_t at = 0; at < rest_.size();) {
    size_t end = rest_.find(L'\\', at);
    if (end == std::wstring::npos) end = rest_.size();
    const std::wstring asked = Joined(*rest, rest_.substr(at, end - at));
    WIN32_FIND_DATAW record;
    if (!FindOwnRecord(Joined(place_->reach, asked).c_str(), rest_.substr(at, end - at),
                       &record)) {
      return false;
    }
    *rest = Joined(*rest, record.cFileName);
    at = end + 1;
  }
  return true;
}

namespace {

// Whether the object open at handle is the one below place reached by
// opening each component of rest by its exact name, relative to the one
// before it (no Win32 reading of names), never following a reparse point.
bool IsReachedByExactNames(HANDLE handle, const KeptPlace& place, const std::wstring& rest) {
  BY_HANDLE_FILE_INFORMATION wanted;
  if (!GetFileInformationByHandle(handle, &wanted)) return false;
  FileHandle at(CreateFileW(place.reach.c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  for (size_t start = 0; at.IsOpen() && start < rest.size();) {
    size_t end = rest.find(L'\\', start);
    if (end == std::wstring::npos) end = rest.size();
    UNICODE_STRING name;
    name.Buffer = const_cast<wchar_t*>(rest.data() + start);
    name.Length = static_cast<USHORT>((end - start) * sizeof(wchar_t));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, at.Get(), nullptr);
    IO_STATUS_BLOCK status;
    HANDLE next = INVALID_HANDLE_VALUE;
    if (NtCreateFile(&next, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &object, &status, nullptr, 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                     FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                         FILE_SYNCHRONOUS_IO_NONALERT,
                     nullptr, 0) != 0) {
      next = INVALID_HANDLE_VALUE;
    }
    at.Reset(next);
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!at.IsOpen() ||
        !GetFileInformationByHandleEx(at.Get(), FileAttributeTagInfo, &info, sizeof info) ||
        IsLinkAttr(info.FileAttributes, info.ReparseTag)) {
      return false;
    }
    start = end + 1;
  }
  BY_HANDLE_FILE_INFORMATION found;
  return at.IsOpen() && GetFileInformationByHandle(at.Get(), &found) &&
         found.dwVolumeSerialNumber == wanted.dwVolumeSerialNumber &&
         found.nFileIndexHigh == wanted.nFileIndexHigh &&
         found.nFileIndexLow == wanted.nFileIndexLow;
}

// path with each component's trailing dots and spaces left out: how a
// system may report a name that Win32 cannot spell (Wine reports "foo." as
// foo). Only ever a reason to look closer, never a match by itself.
std::wstring Unspellable(const std::wstring& path) {
  std::wstring out;
  size_t kept = 0;  // out's length up to its last character that stays
  for (wchar_t c : path) {
    if (c == L'\\') {
      out.resize(kept);
      out += c;
      kept = out.size();
    } else {
      out += c;
      if (c != L'.' && c != L' ') kept = out.size();
    }
  }
  out.resize(kept);
  return out;
}

}  // namespace

bool EntryName::IsAt(HANDLE handle) const {
  FILE_ATTRIBUTE_TAG_INFO info;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    return false;
  }
  if (IsLinkAttr(info.FileAttributes, info.ReparseTag)) {
    SetLastError(kLinkRefusal);
    return false;
  }
  if (place_ == nullptr) return true;
  DWORD volume = 0;
  std::wstring path;
  if (!Locate(handle, &volume, &path)) return false;
  // Compared exactly, without folding case or any other rewriting that could
  // make two names one; the long names only when the plain ones differ (a
  // short name, or a destination name typed in another case).
  const std::wstring expected = Joined(place_->path, rest_);
  std::wstring rest;
  if (volume == place_->volume &&
      (path == expected || (LongRest(&rest) && path == Joined(place_->path, rest)))) {
    return true;
  }
  // A name that the system reports without its trailing dots or spaces is
  // confirmed by the object's identity instead, reached name by name.
  if (volume == place_->volume && Unspellable(path) == Unspellable(expected) &&
      IsReachedByExactNames(handle, *place_, rest_)) {
    return true;
  }
  SetLastError(kLinkRefusal);  // something in the middle of the name leads elsewhere
  return false;
}

HANDLE OpenEntry(const EntryName& name, DWORD access) {
  return CreateFileW(name.Path(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
