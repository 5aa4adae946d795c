// Prints the version record of an executable, field by field.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

// Looks up one string by a path such as \StringFileInfo\080904b0\Comments. The value found points
// into block, so it is not freed here.
void PrintString(const char* block, const char* table, const char* field) {
  char path[128];
  snprintf(path, sizeof path, "\\StringFileInfo\\%s\\%s", table, field);
  void* value = nullptr;
  UINT length = 0;
  // A field that is present but has zero length is reported as missing too.
  if (VerQueryValueA(block, path, &value, &length) && length > 0) {
    printf("%s=%s\n", field, static_cast<const char*>(value));
  } else {
    printf("%s missing\n", field);
  }
}

// Each DWORD packs two 16-bit parts, upper half first: high 0x00010002 and low 0x00030004 print as
// 1.2.3.4.
void PrintVersion(const char* field, DWORD high, DWORD low) {
  printf("%s=%u.%u.%u.%u\n", field, static_cast<unsigned>(HIWORD(high)),
         static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)),
         static_cast<unsigned>(LOWORD(low)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(argv[1], &handle);
  if (size == 0) {
    printf("no version record: %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(argv[1], 0, size, block.data())) return 1;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path yields the fixed numeric part; fixed points into block, which must outlive it.
  if (VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) {
    PrintVersion("FileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    PrintVersion("ProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    printf("FileOS=0x%lx\nFileType=0x%lx\n", static_cast<unsigned long>(fixed->dwFileOS),
           static_cast<unsigned long>(fixed->dwFileType));
  }
  // One entry is two WORDs, hence the four bytes needed; only the first entry is printed.
  WORD* translation = nullptr;
  if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                     reinterpret_cast<void**>(&translation), &length) &&
      length >= 4) {
    printf("Translation=%04x %u\n", translation[0], translation[1]);
  }
  // Strings are sought in this one table, whatever Translation printed.
  for (const char* field : {"Comments", "FileDescription", "FileVersion", "InternalName",
                            "OriginalFilename", "ProductName", "ProductVersion"}) {
    PrintString(block.data(), "080904b0", field);
  }
  // Missing fields show only in the output, not in the status.
  return 0;
}
