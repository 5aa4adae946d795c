/*
 * Formats the program's text and makes names fit to print. FormatLine returns the text, while
 * Print writes it out at once; both go through FormatList.
 */
#include "driver/output.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace {

std::string FormatList(const char* format, va_list arguments) {
  // Room for the usual line: two names and a system text.
  char line[2048];
  va_list again;
  // The first vsnprintf uses up its argument list, so a second pass needs its own copy.
  va_copy(again, arguments);
  const int length = vsnprintf(line, sizeof line, format, arguments);
  std::string text;
  if (length >= 0 && static_cast<size_t>(length) < sizeof line) {
    text.assign(line, static_cast<size_t>(length));
  } else if (length >= 0) {
    // A text of 2048 bytes or more is formatted again at full size, with one byte for the
    // terminator, which is then cut off. A negative length, a formatting error, gives an empty
    // text.
    text.resize(static_cast<size_t>(length) + 1);
    vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace

std::string PrintableName(const char* name) {
  std::string text = name;
  for (char& c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // A newline in a name cannot split the line. Bytes from 128 up stay, so UTF-8 names survive.
    if (byte < 32 || byte == 127) c = '?';
  }
  return text;
}

std::string FormatLine(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatList(format, arguments);
  va_end(arguments);
  return text;
}

void Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatList(format, arguments);
  va_end(arguments);
  WriteOutputA(text.data(), static_cast<DWORD>(text.size()));
}
