// Prints the system's text for each error code given, as FormatMessageA
// gives it, so that tests compare against the platform they run on.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char text[1024] = "<unknown error>";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, strtoul(argv[i], nullptr, 0), 0, text,
                   1023, nullptr);
    printf("%s", text);
  }
  return 0;
}
