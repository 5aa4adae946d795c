// Splits a fuzz input into NUL-separated strings, each in a heap block of
// exactly its own size, so that any read past one is caught.
#ifndef ACLGRAFT_TESTS_FUZZ_FUZZ_INPUT_H
#define ACLGRAFT_TESTS_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FuzzStrings {
 public:
  FuzzStrings(const uint8_t* data, size_t size, size_t maxParts);
  size_t Count() const { return parts.size(); }
  const char* operator[](size_t i) const { return parts[i].get(); }
  // Part i, or "" past the end.
  const char* Get(size_t i) const { return i < parts.size() ? parts[i].get() : ""; }

 private:
  std::vector<std::unique_ptr<char[]>> parts;
};

#endif
