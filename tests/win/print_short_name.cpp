// Prints the short (8.3) name of each named entry's last component, as the
// system gives it, so that tests name entries by the short names of the
// platform they run on.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    char shortName[MAX_PATH];
    const DWORD length = GetShortPathNameA(argv[i], shortName, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
      printf("%s: error %lu\n", argv[i], GetLastError());
      status = 1;
      continue;
    }
    const char* last = shortName;
    for (const char* at = shortName; *at != '\0'; ++at) {
      if (*at == '\\' || *at == '/') last = at + 1;
    }
    printf("%s\n", last);
  }
  return status;
}
