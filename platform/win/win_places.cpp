#include "platform/win/win_places.h"

#include <winternl.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

#include "platform/link_policy.h"
#include "platform/path_parts.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// An operand's directory part, opened once when the walk named it and
// shared read-only by every thread of the walk.
struct KeptPlace {
  std::string prefix;  // the operand's text that names the place, as typed
  HeldHandle dir;      // null when it could not be opened
  NameUse use = kSourceName;  // which operand's place it is
  // Whether this place's text lies inside another place's, though Win32's
  // reading of it is not the directory that text spells from that place
  // ("d\\sub.\\" is d\\sub beside "d\\"): a name below both is ambiguous.
  bool ambiguous = false;
};

// What a listing said of one entry of one directory.
struct ListedKey {
  DWORD volume;
  LONGLONG parent;
  std::wstring name;
  bool operator<(const ListedKey& other) const {
    if (volume != other.volume) return volume < other.volume;
    if (parent != other.parent) return parent < other.parent;
    return name < other.name;
  }
};

struct ListedEntry {
  LONGLONG id;
  DWORD attributes;
};

// The walk's kept places, the listed names no name can reach and what the
// listings said of directories: set when the walk names its operands, then
// read and added to by every thread.
struct WalkPlaces {
  std::vector<KeptPlace> places;
  uint64_t generation = 0;  // which walk named them
  SRWLOCK lock = SRWLOCK_INIT;  // over unreachable and listed
  std::vector<std::string> unreachable;
  std::map<ListedKey, ListedEntry> listed;
};

WalkPlaces walk;

struct Level {
  std::wstring name;
  HeldHandle dir;
};

// One thread's way down one place's tree: the chain it last walked.
struct Chain {
  std::vector<Level> levels;
};

struct ThreadChains {
  uint64_t generation = 0;
  std::vector<Chain> chains;  // one per kept place
};

thread_local ThreadChains mine;

std::vector<Chain>& MyChains() {
  if (mine.generation != walk.generation) {
    mine.chains.assign(walk.places.size(), Chain());
    mine.generation = walk.generation;
  }
  return mine.chains;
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

// Past this, a name as Win32 reads it needs the \\?\ form, unless the
// system was told to take long names plainly (a directory's name must
// leave room for an 8.3 name below it).
constexpr size_t kLongestPlainName = MAX_PATH - 12;

// *dir in the \\?\ form (\\?\UNC\ for a share's): the full name as
// Win32 makes it of the typed text, its rewriting ("x." read as x) and all,
// so that a long name names what a short one typed the same way would.
bool LongForm(std::wstring* dir) {
  std::wstring full(dir->size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(dir->c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) return false;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.assign(length + 1, L'\0');
  }
  if (full.compare(0, 2, L"\\\\") == 0) {
    *dir = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    *dir = L"\\\\?\\" + full;
  }
  return true;
}

// The directory that the typed text names ("." when empty), as Win32 reads
// it, held. Null with the code when it cannot be opened.
HeldHandle OpenTyped(const std::string& text) {
  std::wstring dir = L".";
  if (!text.empty() && !WideText(text.data(), text.size(), &dir)) return nullptr;
  // A "\\.\\" name is the device namespace's, as "\\?\\" is: taken as typed
  // too, rather than with Win32's rewriting of the rest ("x." read as x).
  if (dir.compare(0, 4, L"\\\\.\\") == 0) {
    dir[2] = L'?';
    for (wchar_t& c : dir) {
      if (c == L'/') c = L'\\';
    }
  }
  if (dir.size() >= kLongestPlainName && dir.compare(0, 4, L"\\\\?\\") != 0 &&
      !LongForm(&dir)) {
    return nullptr;
  }
  const HANDLE handle =
      CreateFileW(dir.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_shared<HeldDirectory>(handle, FILE_TRAVERSE, true);
}

// Whether name lies below the place whose text is prefix: at a component's
// boundary.
bool IsBelowPrefix(const char* name, const std::string& prefix) {
  const size_t length = prefix.size();
  if (strncmp(name, prefix.c_str(), length) != 0) return false;
  return length == 0 ? !IsSeparator(name[0]) && name[0] != '\0' && name[1] != ':'
                     : IsSeparator(name[length - 1]) || name[length - 1] == ':' ||
                           name[length] == '\0' || IsSeparator(name[length]);
}

// The kept place that name lies below: the longest prefix that ends at a
// component's boundary, unless that place is ambiguous and the name is of
// the other operand's use. -1 when there is none.
int PlaceOf(const char* name, NameUse use) {
  int best = -1;
  int other = -1;  // the longest place of the other operand's use
  for (size_t i = 0; i < walk.places.size(); ++i) {
    const KeptPlace& place = walk.places[i];
    if (!IsBelowPrefix(name, place.prefix)) continue;
    if (best < 0 || place.prefix.size() > walk.places[static_cast<size_t>(best)].prefix.size()) {
      best = static_cast<int>(i);
    }
  }
  if (best < 0 || !walk.places[static_cast<size_t>(best)].ambiguous) return best;
  const KeptPlace& longest = walk.places[static_cast<size_t>(best)];
  // The place itself is named by its own text alone.
  if (WithoutTrailingSeparators(name, strlen(name)) ==
      WithoutTrailingSeparators(longest.prefix.c_str(), longest.prefix.size())) {
    return best;
  }
  const NameUse wanted = use == kEitherName ? kDestinationName : use;
  if (longest.use == wanted) return best;
  for (size_t i = 0; i < walk.places.size(); ++i) {
    const KeptPlace& place = walk.places[i];
    if (place.use == wanted && IsBelowPrefix(name, place.prefix) &&
        (other < 0 || place.prefix.size() > walk.places[static_cast<size_t>(other)].prefix.size())) {
      other = static_cast<int>(i);
    }
  }
  return other >= 0 ? other : best;
}

// Whether name is, or lies below, a listed name that holds a separator.
bool IsUnreachable(const char* name) {
  AcquireSRWLockShared(&walk.lock);
  bool found = false;
  for (const std::string& listed : walk.unreachable) {
    if (strncmp(name, listed.c_str(), listed.size()) == 0 &&
        (name[listed.size()] == '\0' || IsSeparator(name[listed.size()]))) {
      found = true;
      break;
    }
  }
  ReleaseSRWLockShared(&walk.lock);
  return found;
}

// The components of text, without empty ones.
std::vector<std::string> Components(const char* text) {
  std::vector<std::string> parts;
  for (const char* at = text; *at != '\0';) {
    while (IsSeparator(*at)) ++at;
    const char* end = at;
    while (*end != '\0' && !IsSeparator(*end)) ++end;
    if (end > at) parts.emplace_back(at, static_cast<size_t>(end - at));
    at = end;
  }
  return parts;
}

bool FailWith(DWORD code) {
  SetLastError(code);
  return false;
}

// Opens the directory name holds below parent, as a level of a chain: with
// what a listing, a read and (in the destination) a write of its DACL need,
// so that the walk opens it once, or with less where that is refused.
HeldHandle OpenLevel(const HeldHandle& parent, const std::wstring& name, NameUse use) {
  const DWORD read = FILE_TRAVERSE | FILE_LIST_DIRECTORY | READ_CONTROL;
  const DWORD wanted[] = {use == kDestinationName ? read | WRITE_DAC : read, read,
                          FILE_TRAVERSE};
  HANDLE handle = INVALID_HANDLE_VALUE;
  NTSTATUS status = 0;
  DWORD access = 0;
  for (DWORD asked : wanted) {
    access = asked;
    status = OpenRelative(parent->Get(), name, access, FILE_DIRECTORY_FILE, &handle);
    if (status != static_cast<NTSTATUS>(0xC0000022L)) break;  // anything but access denied
  }
  if (status != 0) {
    const DWORD code = RtlNtStatusToDosError(status);
    // A missing component, or one that is no directory, is a missing path,
    // as Win32 says it.
    SetLastError(code == ERROR_FILE_NOT_FOUND || code == ERROR_DIRECTORY ? ERROR_PATH_NOT_FOUND
                                                                         : code);
    return nullptr;
  }
  FileHandle held(handle);
  if (!IsHeldThere(*parent, name, handle)) return nullptr;
  return std::make_shared<HeldDirectory>(held.Release(), access, false);
}

// Walks chain down from root through parts, reusing the levels it holds.
HeldHandle Descend(Chain* chain, const HeldHandle& root, const std::vector<std::wstring>& parts,
                   NameUse use) {
  size_t depth = 0;
  while (depth < chain->levels.size() && depth < parts.size() &&
         chain->levels[depth].name == parts[depth]) {
    ++depth;
  }
  chain->levels.resize(depth);
  HeldHandle current = depth == 0 ? root : chain->levels[depth - 1].dir;
  for (; depth < parts.size(); ++depth) {
    HeldHandle next = OpenLevel(current, parts[depth], use);
    if (next == nullptr) return nullptr;
    chain->levels.push_back({parts[depth], next});
    current = next;
  }
  return current;
}

}  // namespace

namespace {

// The path of the object open at handle from its volume's root, as the
// system keeps it for the handle.
bool NameOf(HANDLE handle, std::wstring* path) {
  std::vector<char> block(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
  auto* name = reinterpret_cast<FILE_NAME_INFO*>(block.data());
  while (!GetFileInformationByHandleEx(handle, FileNameInfo, name,
                                       static_cast<DWORD>(block.size()))) {
    if (GetLastError() != ERROR_MORE_DATA) return false;
    block.assign(sizeof(FILE_NAME_INFO) + name->FileNameLength, 0);
    name = reinterpret_cast<FILE_NAME_INFO*>(block.data());
  }
  path->assign(name->FileName, name->FileNameLength / sizeof(wchar_t));
  while (!path->empty() && path->back() == L'\\') path->pop_back();
  return true;
}

LONGLONG IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return static_cast<LONGLONG>((static_cast<uint64_t>(info.nFileIndexHigh) << 32) |
                               info.nFileIndexLow);
}

}  // namespace

HeldDirectory::HeldDirectory(HANDLE handle, DWORD granted, bool byThreads)
    : FileHandle(handle), access(granted), shared(byThreads) {
  const DWORD code = GetLastError();
  named = NameOf(handle, &name);
  BY_HANDLE_FILE_INFORMATION info;
  known = GetFileInformationByHandle(handle, &info) != 0;
  if (known) {
    volume = info.dwVolumeSerialNumber;
    id = IdOf(info);
  }
  SetLastError(code);
}

void NoteListed(const HeldDirectory& dir, const std::wstring& name, LONGLONG id,
                DWORD attributes) {
  if (!dir.known) return;
  AcquireSRWLockExclusive(&walk.lock);
  walk.listed[ListedKey{dir.volume, dir.id, name}] = ListedEntry{id, attributes};
  ReleaseSRWLockExclusive(&walk.lock);
}

namespace {

// The walk comes to a directory's own pair after everything below it: what
// its listing said is not asked again, and is let go.
void ForgetListed(const HeldDirectory& dir, const std::wstring& name) {
  if (!dir.known) return;
  AcquireSRWLockExclusive(&walk.lock);
  walk.listed.erase(ListedKey{dir.volume, dir.id, name});
  ReleaseSRWLockExclusive(&walk.lock);
}

}  // namespace

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK,
                                               PVOID, ULONG, FILE_INFORMATION_CLASS, BOOLEAN,
                                               PUNICODE_STRING, BOOLEAN);

NTSTATUS_CODE OpenRelative(HANDLE root, const std::wstring& name, DWORD access, DWORD options,
                           HANDLE* handle) {
  *handle = INVALID_HANDLE_VALUE;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object;
  // The system's own rule for a name: regardless of case, as Win32 opens
  // (an entry of exactly that name first where a directory tells cases).
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK status;
  HANDLE opened = nullptr;
  const NTSTATUS result =
      NtCreateFile(&opened, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &object, &status, nullptr,
                   0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                   options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                       FILE_SYNCHRONOUS_IO_NONALERT,
                   nullptr, 0);
  if (result == 0) *handle = opened;
  return result;
}

HANDLE OpenListing(HANDLE root) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      OpenRelative(root, std::wstring(), FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE, &handle);
  if (status != 0) SetLastError(RtlNtStatusToDosError(status));
  return handle;
}

bool DirectoryQuery::Next(WIN32_FIND_DATAW* record, std::wstring* name, LONGLONG* id) {
  if (!started_ || !more_) {
    if (started_ && at_ == SIZE_MAX) return FailWith(ERROR_NO_MORE_FILES);
    UNICODE_STRING mask;
    if (mask_ != nullptr) {
      mask.Buffer = const_cast<wchar_t*>(mask_->data());
      mask.Length = static_cast<USHORT>(mask_->size() * sizeof(wchar_t));
      mask.MaximumLength = mask.Length;
    }
    IO_STATUS_BLOCK io;
    const NTSTATUS status = NtQueryDirectoryFile(
        listing_, nullptr, nullptr, nullptr, &io, batch_, sizeof batch_,
        FileIdBothDirectoryInformation, FALSE, mask_ != nullptr && !started_ ? &mask : nullptr,
        started_ ? FALSE : TRUE);
    started_ = true;
    if (status != 0) {
      at_ = SIZE_MAX;
      const bool end = status == static_cast<NTSTATUS>(0x80000006L) ||  // no more files
                       status == static_cast<NTSTATUS>(0xC000000FL);    // no such file
      return FailWith(end ? ERROR_NO_MORE_FILES : RtlNtStatusToDosError(status));
    }
    at_ = 0;
    more_ = true;
  } else {
    const auto* last = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(batch_ + at_);
    at_ += last->NextEntryOffset;
  }
  const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(batch_ + at_);
  more_ = info->NextEntryOffset != 0;
  memset(record, 0, sizeof *record);
  record->dwFileAttributes = info->FileAttributes;
  record->ftCreationTime = {info->CreationTime.u.LowPart,
                            static_cast<DWORD>(info->CreationTime.u.HighPart)};
  record->ftLastAccessTime = {info->LastAccessTime.u.LowPart,
                              static_cast<DWORD>(info->LastAccessTime.u.HighPart)};
  record->ftLastWriteTime = {info->LastWriteTime.u.LowPart,
                             static_cast<DWORD>(info->LastWriteTime.u.HighPart)};
  record->nFileSizeHigh = static_cast<DWORD>(info->EndOfFile.u.HighPart);
  record->nFileSizeLow = info->EndOfFile.u.LowPart;
  // A reparse point's tag stands where the extended attributes' size would.
  if ((info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) record->dwReserved0 = info->EaSize;
  const size_t shortLength = static_cast<size_t>(info->ShortNameLength) / sizeof(wchar_t);
  memcpy(record->cAlternateFileName, info->ShortName,
         (shortLength < 13 ? shortLength : 13) * sizeof(wchar_t));
  name->assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
  *id = info->FileId.QuadPart;
  return true;
}

namespace {

bool SameName(const std::wstring& a, const wchar_t* b, int bLength) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, bLength, TRUE) ==
         CSTR_EQUAL;
}

// The mask that looks name up in a listing: the name itself, unless it holds
// what the system's masks take as wildcards (then every entry is read).
const std::wstring* MaskFor(const std::wstring& name) {
  return name.find_first_of(L"*?<>\"") == std::wstring::npos ? &name : nullptr;
}

}  // namespace

bool IsHeldThere(const HeldDirectory& root, const std::wstring& name, HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  BY_HANDLE_FILE_INFORMATION opened;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandle(handle, &opened)) {
    return false;
  }
  if (IsLinkAttr(tag.FileAttributes, tag.ReparseTag)) return FailWith(kLinkRefusal);
  if (!root.known) return FailWith(kLinkRefusal);
  const LONGLONG id = IdOf(opened);
  const bool sameVolume = opened.dwVolumeSerialNumber == root.volume;
  // A listing of the walk's own, from before the open, says as much as one
  // made now: the open found the file listed there, or something else.
  AcquireSRWLockShared(&walk.lock);
  const auto noted = walk.listed.find(ListedKey{root.volume, root.id, name});
  const bool hasNote = noted != walk.listed.end();
  const ListedEntry note = hasNote ? noted->second : ListedEntry{0, 0};
  ReleaseSRWLockShared(&walk.lock);
  if (hasNote) {
    const bool followed = (note.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    return note.id == id && sameVolume && !followed ? true : FailWith(kLinkRefusal);
  }
  const FileHandle listing(OpenListing(root.Get()));
  if (!listing.IsOpen()) return false;
  DirectoryQuery query(listing.Get(), MaskFor(name));
  WIN32_FIND_DATAW record;
  std::wstring listed;
  LONGLONG listedId = 0;
  while (query.Next(&record, &listed, &listedId)) {
    if (!SameName(name, listed.c_str(), static_cast<int>(listed.size())) &&
        !SameName(name, record.cAlternateFileName, -1)) {
      continue;
    }
    // A reparse point listed where the open found none was followed.
    const bool followed = (record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (listedId == id && sameVolume && !followed) {
      return true;
    }
  }
  if (GetLastError() != ERROR_NO_MORE_FILES) return false;
  return FailWith(kLinkRefusal);  // not what the directory holds there
}


namespace {

// path with each component's trailing dots and spaces left out, and the
// components left empty so: how a system may report a name that Win32
// cannot spell (Wine reports "x." as x, "..." as nothing at all, and "..."
// in the middle as "..").
std::wstring Unspellable(const std::wstring& path) {
  std::wstring out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    size_t keep = end;
    while (keep > start && (path[keep - 1] == L'.' || path[keep - 1] == L' ')) --keep;
    if (keep > start) {
      out += L'\\';
      out.append(path, start, keep - start);
    }
    start = end + 1;
  }
  return out;
}

// Whether path is an entry directly below parent, or reported as parent
// itself (a name spelled as nothing).
bool IsBelow(const std::wstring& path, const std::wstring& parent) {
  const size_t cut = path.rfind(L'\\');
  return path == parent || (cut != std::wstring::npos && cut == parent.size() &&
                            path.compare(0, cut, parent) == 0);
}

}  // namespace

bool IsInside(const HeldDirectory& root, HANDLE handle, const std::wstring& leaf) {
  std::wstring path;
  if (!root.named) return FailWith(kLinkRefusal);
  if (!NameOf(handle, &path)) return false;
  const std::wstring& parent = root.name;
  const size_t cut = path.rfind(L'\\');
  if (cut != std::wstring::npos && cut == parent.size() && path.compare(0, cut, parent) == 0) {
    return true;
  }
  // A name reported without what Win32 cannot spell is ambiguous (x. and x
  // alike): the entry must then also be the very file the parent holds.
  if (IsBelow(Unspellable(path), Unspellable(parent))) return IsHeldThere(root, leaf, handle);
  return FailWith(kLinkRefusal);
}

bool FindListed(const HeldDirectory& root, const std::wstring& name, WIN32_FIND_DATAW* record) {
  const FileHandle listing(OpenListing(root.Get()));
  if (!listing.IsOpen()) return false;
  DirectoryQuery query(listing.Get(), MaskFor(name));
  WIN32_FIND_DATAW found;
  std::wstring listed;
  LONGLONG id = 0;
  bool any = false;
  while (query.Next(&found, &listed, &id)) {
    const bool exact = listed == name;
    if (!exact && !SameName(name, listed.c_str(), static_cast<int>(listed.size())) &&
        !SameName(name, found.cAlternateFileName, -1)) {
      continue;
    }
    if (exact || !any) {
      NoteListed(root, name, id, found.dwFileAttributes);
      *record = found;
      memcpy(record->cFileName, listed.c_str(),
             (listed.size() < MAX_PATH ? listed.size() : MAX_PATH - 1) * sizeof(wchar_t));
      any = true;
    }
    if (exact) return true;
  }
  if (GetLastError() != ERROR_NO_MORE_FILES) return false;
  return any ? true : FailWith(ERROR_FILE_NOT_FOUND);
}

bool WideText(const char* text, size_t length, std::wstring* wide) {
  wide->clear();
  if (length == 0) return true;
  if (GetACP() != CP_UTF8) {
    const int count = static_cast<int>(length);
    const int needed = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, count, nullptr, 0);
    if (needed <= 0) return FailWith(ERROR_NO_UNICODE_TRANSLATION);
    wide->resize(static_cast<size_t>(needed));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, count, &(*wide)[0], needed);
    return true;
  }
  // UTF-8, with a surrogate's own three bytes taken as that surrogate.
  const auto* at = reinterpret_cast<const unsigned char*>(text);
  const auto* end = at + length;
  bool afterLoneHigh = false;  // the last unit was a high surrogate by three bytes
  while (at < end) {
    const unsigned char lead = *at;
    size_t extra = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      code = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      extra = 1;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      extra = 2;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      extra = 3;
      code = lead & 0x07u;
    } else {
      return FailWith(ERROR_NO_UNICODE_TRANSLATION);
    }
    if (static_cast<size_t>(end - at) <= extra) return FailWith(ERROR_NO_UNICODE_TRANSLATION);
    for (size_t i = 1; i <= extra; ++i) {
      if ((at[i] & 0xC0u) != 0x80u) return FailWith(ERROR_NO_UNICODE_TRANSLATION);
      code = (code << 6) | (at[i] & 0x3Fu);
    }
    // The shortest form only, and a pair only as its four bytes, so that
    // each name has one spelling.
    static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    const bool low = code >= 0xDC00 && code < 0xE000;
    if (code < kLeast[extra] || code > 0x10FFFF || (low && afterLoneHigh)) {
      return FailWith(ERROR_NO_UNICODE_TRANSLATION);
    }
    afterLoneHigh = code >= 0xD800 && code < 0xDC00;
    if (code >= 0x10000) {
      code -= 0x10000;
      *wide += static_cast<wchar_t>(0xD800 + (code >> 10));
      *wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      *wide += static_cast<wchar_t>(code);
    }
    at += extra + 1;
  }
  return true;
}

bool NarrowText(const wchar_t* text, size_t length, std::string* narrow) {
  narrow->clear();
  if (length == 0) return true;
  if (GetACP() != CP_UTF8) {
    const int count = static_cast<int>(length);
    BOOL lossy = FALSE;
    const int needed = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, count, nullptr, 0,
                                           nullptr, &lossy);
    if (needed <= 0 || lossy) return FailWith(ERROR_NO_UNICODE_TRANSLATION);
    narrow->resize(static_cast<size_t>(needed));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, count, &(*narrow)[0], needed, nullptr,
                        nullptr);
    return true;
  }
  for (size_t i = 0; i < length; ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    if (code < 0x80) {
      *narrow += static_cast<char>(code);
    } else if (code < 0x800) {
      *narrow += static_cast<char>(0xC0 | (code >> 6));
      *narrow += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {  // a lone surrogate too: its own three bytes
      *narrow += static_cast<char>(0xE0 | (code >> 12));
      *narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *narrow += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *narrow += static_cast<char>(0xF0 | (code >> 18));
      *narrow += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *narrow += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return true;
}

namespace {

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION one;
  BY_HANDLE_FILE_INFORMATION two;
  return GetFileInformationByHandle(a, &one) && GetFileInformationByHandle(b, &two) &&
         one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
         one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
}

// Whether inner's text, spelled from outer's place one exact component at a
// time, is another directory than the one Win32's reading of it opened.
bool IsAmbiguous(const KeptPlace& inner, const KeptPlace& outer) {
  if (inner.dir == nullptr || outer.dir == nullptr) return false;
  std::vector<std::wstring> parts;
  for (const std::string& part : Components(inner.prefix.c_str() + outer.prefix.size())) {
    std::wstring wide;
    if (!WideText(part.data(), part.size(), &wide)) return true;
    parts.push_back(wide);
  }
  Chain passing;
  const HeldHandle spelled = Descend(&passing, outer.dir, parts, kSourceName);
  return spelled == nullptr || !SameFile(spelled->Get(), inner.dir->Get());
}

}  // namespace

BOOL SetWalkOperandsA(LPCSTR srcPattern, LPCSTR dstPattern) {
  mine.chains.clear();
  walk.places.clear();
  walk.unreachable.clear();
  walk.listed.clear();
  static uint64_t walks = 0;
  walk.generation = ++walks;
  for (LPCSTR pattern : {srcPattern, dstPattern}) {
    if (pattern == nullptr) continue;
    KeptPlace place;
    place.prefix.assign(pattern, KeptPrefixLength(pattern));
    place.use = pattern == srcPattern ? kSourceName : kDestinationName;
    // Opened now, once: what the directory part named when the walk began
    // is what the whole walk works in.
    place.dir = OpenTyped(place.prefix);
    walk.places.push_back(place);
  }
  for (KeptPlace& inner : walk.places) {
    for (const KeptPlace& outer : walk.places) {
      if (&inner != &outer && inner.prefix.size() > outer.prefix.size() &&
          IsBelowPrefix(inner.prefix.c_str(), outer.prefix) && IsAmbiguous(inner, outer)) {
        inner.ambiguous = true;
      }
    }
  }
  return 1;
}

void NoteUnreachable(const char* dir, size_t dirLength, const char* leaf) {
  std::string name(dir, dirLength);
  name += leaf;
  AcquireSRWLockExclusive(&walk.lock);
  walk.unreachable.push_back(name);
  ReleaseSRWLockExclusive(&walk.lock);
}

bool FindEntry(LPCSTR name, NameUse use, EntryAt* entry) {
  entry->parent.reset();
  entry->leaf.clear();
  if (IsUnreachable(name)) return FailWith(ERROR_INVALID_NAME);
  const int index = PlaceOf(name, use);
  const KeptPlace* place = index < 0 ? nullptr : &walk.places[static_cast<size_t>(index)];
  const char* rest = name + (place != nullptr ? place->prefix.size() : 0);
  HeldHandle root;
  if (place != nullptr && place->dir != nullptr) {
    root = place->dir;
  } else {
    // Below no kept place: the directory part as typed, and then the last
    // component as the file system holds it.
    const size_t named = WithoutTrailingSeparators(name, strlen(name));
    const size_t dir = DirectoryPartLength(name, named);
    root = OpenTyped(std::string(name, dir));
    if (root == nullptr) {
      // The directory part itself is missing: a missing path.
      if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    rest = name + dir;
  }
  const std::vector<std::string> parts = Components(rest);
  std::vector<std::wstring> wide(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!WideText(parts[i].data(), parts[i].size(), &wide[i])) return false;
  }
  // A last "." is the directory itself, as a search's "dir\\*" names it.
  if (!wide.empty() && wide.back() == L".") {
    wide.pop_back();
  } else if (!wide.empty()) {
    entry->leaf = wide.back();
    wide.pop_back();
  }
  if (place != nullptr && place->dir != nullptr) {
    Chain& chain = MyChains()[static_cast<size_t>(index)];
    // A directory this thread holds as a level is that entry (a walk that
    // comes back to a directory after its contents).
    size_t depth = 0;
    while (depth < wide.size() && depth < chain.levels.size() &&
           chain.levels[depth].name == wide[depth]) {
      ++depth;
    }
    if (!entry->leaf.empty() && depth == wide.size() && depth < chain.levels.size() &&
        chain.levels[depth].name == entry->leaf) {
      entry->held = chain.levels[depth].dir;
    }
    entry->parent = Descend(&chain, root, wide, place->use);
  } else {
    Chain passing;  // nothing of it is kept
    entry->parent = Descend(&passing, root, wide, use);
  }
  return entry->parent != nullptr;
}

HANDLE OpenEntry(const EntryAt& entry, DWORD access) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (entry.held != nullptr && (entry.held->access & access) == access) {
    // Held, and taken when it was opened: the same handle once more.
    if (!DuplicateHandle(GetCurrentProcess(), entry.held->Get(), GetCurrentProcess(), &handle,
                         access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, FALSE, 0)) {
      return INVALID_HANDLE_VALUE;
    }
    ForgetListed(*entry.parent, entry.leaf);
    return handle;
  }
  const NTSTATUS status = OpenRelative(entry.parent->Get(), entry.leaf, access, 0, &handle);
  if (status != 0) {
    SetLastError(RtlNtStatusToDosError(status));
    return INVALID_HANDLE_VALUE;
  }
  FileHandle held(handle);
  FILE_ATTRIBUTE_TAG_INFO info;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    return INVALID_HANDLE_VALUE;
  }
  if (IsLinkAttr(info.FileAttributes, info.ReparseTag)) {
    SetLastError(kLinkRefusal);
    return INVALID_HANDLE_VALUE;
  }
  // A directory below its parent must be the very one the parent holds
  // there. Any other entry must at least be in it: a system that followed a
  // link on the open (Wine follows a Unix link, and lists one to a file as
  // that file) keeps the followed path for the handle.
  if (!entry.leaf.empty() &&
      !((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
            ? IsHeldThere(*entry.parent, entry.leaf, handle)
            : IsInside(*entry.parent, handle, entry.leaf))) {
    return INVALID_HANDLE_VALUE;
  }
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ForgetListed(*entry.parent, entry.leaf);
  return held.Release();
}

bool ListedRecord(const EntryAt& entry, WIN32_FIND_DATAW* record) {
  memset(record, 0, sizeof *record);
  if (entry.leaf.empty()) {
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!GetFileInformationByHandleEx(entry.parent->Get(), FileAttributeTagInfo, &info,
                                      sizeof info)) {
      return false;
    }
    record->dwFileAttributes = info.FileAttributes;
    record->dwReserved0 = info.ReparseTag;
    return true;
  }
  return FindListed(*entry.parent, entry.leaf, record);
}

HANDLE OpenForListing(const HeldHandle& dir, bool* borrowed) {
  bool idle = false;
  *borrowed = !dir->shared && (dir->access & FILE_LIST_DIRECTORY) != 0 &&
              dir->listing.compare_exchange_strong(idle, true);
  return *borrowed ? dir->Get() : OpenListing(dir->Get());
}

void EndListing(const HeldHandle& dir) { dir->listing.store(false); }
