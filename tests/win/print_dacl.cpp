// Prints each named file's DACL as SDDL, one line each: the oracle of the
// Windows tests, read through the system's own calls.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    DWORD needed = 0;
    GetFileSecurityA(argv[i], DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<char> block(needed > 0 ? needed : 1);
    char* text = nullptr;
    if (needed == 0 ||
        !GetFileSecurityA(argv[i], DACL_SECURITY_INFORMATION, block.data(), needed, &needed) ||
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
