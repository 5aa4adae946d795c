// The program's lines on standard output, through the platform.
#ifndef ACLGRAFT_DRIVER_OUTPUT_H
#define ACLGRAFT_DRIVER_OUTPUT_H

#if defined(__GNUC__)
#define ACLGRAFT_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#else
#define ACLGRAFT_PRINTF_LIKE
#endif

// Formats and writes one or more whole lines. Outside names go in as
// arguments, never as the format.
void Print(const char* format, ...) ACLGRAFT_PRINTF_LIKE;

#endif
