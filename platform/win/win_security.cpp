// The DACL of one entry, read and written through a handle to the entry
// itself. The handle is opened without following a reparse point; the entry
// is refused when it is a link, and when the object opened is not the one the
// walk named: a junction or link put in the middle of the name below an
// operand, after the walk looked, would lead elsewhere.
//
// The operands' own directory parts are resolved as given (a link there is
// the user's choice), once, when the walk names its operands; what the walk
// derives below them must be found at that very place, name by name.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/link_policy.h"
#include "platform/path_parts.h"
#include "platform/platform.h"

namespace {

// Where an open object is: its volume, and its path from the volume's root
// ("\\a\\b"), after every junction and link on the way was followed.
struct Place {
  DWORD volume = 0;
  std::wstring path;
};

bool PlaceOf(HANDLE handle, Place* place) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  std::vector<char> block(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
  auto* name = reinterpret_cast<FILE_NAME_INFO*>(block.data());
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, name, static_cast<DWORD>(block.size()))) {
    if (GetLastError() != ERROR_MORE_DATA) return false;
    block.assign(sizeof(FILE_NAME_INFO) + name->FileNameLength, 0);
    name = reinterpret_cast<FILE_NAME_INFO*>(block.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, name,
                                      static_cast<DWORD>(block.size()))) {
      return false;
    }
  }
  place->volume = info.dwVolumeSerialNumber;
  place->path.assign(name->FileName, name->FileNameLength / sizeof(wchar_t));
  return true;
}

struct OperandRoot {
  std::string prefix;  // the operand's directory part as typed
  bool known = false;  // whether its place could be had when the walk began
  Place place;
};

std::vector<OperandRoot> roots;

std::wstring Wide(const char* text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

// A path from a volume's root with '.' and '..' resolved, '/' made '\\'
// and no trailing separator.
std::wstring Normal(const std::wstring& path) {
  const std::wstring rooted = L"C:" + path;  // any drive: only the text is worked on
  const DWORD length = GetFullPathNameW(rooted.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(rooted.c_str(), length, &full[0], nullptr));
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return full.size() >= 2 ? full.substr(2) : std::wstring();
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The operand that name lies below: the longest directory part it begins
// with. Null for a name below no operand known.
const OperandRoot* RootOf(LPCSTR name) {
  const OperandRoot* root = nullptr;
  for (const OperandRoot& candidate : roots) {
    if (candidate.known && _strnicmp(name, candidate.prefix.c_str(), candidate.prefix.size()) == 0 &&
        (root == nullptr || candidate.prefix.size() > root->prefix.size())) {
      root = &candidate;
    }
  }
  return root;
}

// Whether the entry open at handle may be read or written as name.
BOOL CheckEntry(HANDLE handle, LPCSTR name) {
  FILE_ATTRIBUTE_TAG_INFO info;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) return 0;
  if (IsLinkAttr(info.FileAttributes, info.ReparseTag)) {
    SetLastError(kLinkRefusal);
    return 0;
  }
  const OperandRoot* root = RootOf(name);
  if (root == nullptr) return 1;
  Place place;
  if (!PlaceOf(handle, &place)) return 0;
  const std::wstring expected = Normal(root->place.path + L"\\" + Wide(name + root->prefix.size()));
  if (place.volume != root->place.volume || !SameName(Normal(place.path), expected)) {
    SetLastError(kLinkRefusal);  // something in the middle of the name leads elsewhere
    return 0;
  }
  return 1;
}

HANDLE OpenEntry(LPCSTR name, DWORD access) {
  return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// Closes handle and leaves the last-error code as it was.
BOOL Finish(HANDLE handle, BOOL result) {
  const DWORD code = GetLastError();
  CloseHandle(handle);
  SetLastError(code);
  return result;
}

}  // namespace

BOOL SetWalkOperandsA(LPCSTR srcPattern, LPCSTR dstPattern) {
  roots.clear();
  for (LPCSTR pattern : {srcPattern, dstPattern}) {
    if (pattern == nullptr) continue;
    OperandRoot root;
    // "dir\\" names dir itself: its directory part is the one before it.
    const size_t named = WithoutTrailingSeparators(pattern, strlen(pattern));
    root.prefix.assign(pattern, DirectoryPartLength(pattern, named));
    const std::string dir = root.prefix.empty() ? "." : root.prefix;
    HANDLE handle = CreateFileA(dir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      root.known = PlaceOf(handle, &root.place);
      CloseHandle(handle);
    }
    roots.push_back(root);
  }
  return 1;
}

BOOL GetEntrySecurityA(LPCSTR name, PSECURITY_DESCRIPTOR buffer, DWORD length, LPDWORD needed) {
  HANDLE handle = OpenEntry(name, READ_CONTROL);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  return Finish(handle, CheckEntry(handle, name) &&
                            GetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, buffer,
                                                    length, needed));
}

BOOL SetEntrySecurityA(LPCSTR name, PSECURITY_DESCRIPTOR descriptor) {
  HANDLE handle = OpenEntry(name, READ_CONTROL | WRITE_DAC);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  return Finish(handle, CheckEntry(handle, name) &&
                            SetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, descriptor));
}
