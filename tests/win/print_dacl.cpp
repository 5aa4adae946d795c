// Prints each named file's DACL as SDDL, one line each: the oracle of the
// Windows tests, read through the system's own calls. A relative name is
// read as the current directory's \\?\ name followed by the name as it
// stands, so that "foo." and "t " are those entries and not foo and t.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const char* text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
  wide.resize(wide.size() - 1);
  return wide;
}

std::wstring Exact(const char* name) {
  std::wstring rest = Wide(name);
  for (wchar_t& c : rest) {
    if (c == L'/') c = L'\\';
  }
  if (rest.compare(0, 4, L"\\\\?\\") == 0) return rest;
  wchar_t here[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, here);
  std::wstring path = L"\\\\?\\" + std::wstring(here, length);
  if (path.back() != L'\\') path += L'\\';
  return path + rest;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::wstring name = Exact(argv[i]);
    DWORD needed = 0;
    GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<char> block(needed > 0 ? needed : 1);
    char* text = nullptr;
    if (needed == 0 ||
        !GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, block.data(), needed,
                          &needed) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorA(
            block.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
      printf("%s: error %lu\n", argv[i], GetLastError());
      status = 1;
      continue;
    }
    printf("%s\n", text);
    LocalFree(text);
  }
  return status;
}
