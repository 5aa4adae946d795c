/*
 * Copies the input piece by piece, cutting at each NUL; n NULs give n + 1 parts, empty ones
 * included, until maxParts drops the rest.
 */
#include "tests/fuzz/fuzz_input.h"

#include <cstring>

FuzzStrings::FuzzStrings(const uint8_t* data, size_t size, size_t maxParts) {
  size_t start = 0;
  while (start <= size && parts.size() < maxParts) {
    size_t end = start;
    while (end < size && data[end] != 0) ++end;
    std::unique_ptr<char[]> part(new char[end - start + 1]);
    memcpy(part.get(), data + start, end - start);
    part[end - start] = '\0';
    parts.push_back(std::move(part));
    start = end + 1;
  }
}
