#include "driver/output.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/platform.h"

void Print(const char* format, ...) {
  // Room for the longest usual line: two names and a system text.
  char line[2048];
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof line) {
    WriteOutputA(line, static_cast<DWORD>(length));
    return;
  }
  std::vector<char> longer(static_cast<size_t>(length) + 1);
  va_start(arguments, format);
  vsnprintf(longer.data(), longer.size(), format, arguments);
  va_end(arguments);
  WriteOutputA(longer.data(), static_cast<DWORD>(length));
}
