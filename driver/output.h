// The program's lines on standard output, through the platform.
#ifndef ACLGRAFT_DRIVER_OUTPUT_H
#define ACLGRAFT_DRIVER_OUTPUT_H

#include <string>

#if defined(__GNUC__)
#define ACLGRAFT_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#else
#define ACLGRAFT_PRINTF_LIKE
#endif

// Formats one or more whole lines. Outside names go in as arguments, never
// as the format.
std::string FormatLine(const char* format, ...) ACLGRAFT_PRINTF_LIKE;

// name as it goes into a line: each control character (bytes 1 to 31 and
// 127) is printed as '?', as ls -q does, so that no name can end a line,
// start another or move a terminal's cursor. Every other byte is kept.
std::string PrintableName(const char* name);

// Formats and writes them.
void Print(const char* format, ...) ACLGRAFT_PRINTF_LIKE;

#endif
