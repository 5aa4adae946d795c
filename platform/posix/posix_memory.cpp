/*
 * Maps local allocation onto malloc and free.
 */
#include <cstdlib>

#include "platform/posix/posix_error.h"

HLOCAL LocalAlloc(UINT, SIZE_T bytes) {
  // malloc(0) may return null, which would read as failure.
  void* block = malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HLOCAL LocalFree(HLOCAL block) {
  free(block);
  return nullptr;
}
