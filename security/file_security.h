// Holds the DACL of one file or directory in absolute form, read from one
// entry and written onto others. Only the DACL is ever requested or applied.
#ifndef ACLGRAFT_SECURITY_FILE_SECURITY_H
#define ACLGRAFT_SECURITY_FILE_SECURITY_H

#include "platform/platform.h"

class FileSecurity {
 public:
  FileSecurity() = default;
  ~FileSecurity() { Release(); }
  FileSecurity(const FileSecurity&) = delete;
  FileSecurity& operator=(const FileSecurity&) = delete;

  // 1 when the holder now holds path's DACL; 0 with the platform's code.
  int Read(const char* path);
  // 1 when the held DACL was applied to path.
  int Write(const char* path);
  // Converts a self-relative descriptor into the owned absolute blocks.
  int MakeAbsolute(PSECURITY_DESCRIPTOR selfRelative);
  void Release();

  int IsHolding() const { return descriptor != nullptr; }

 private:
  void* descriptor = nullptr;
  void* dacl = nullptr;
  void* sacl = nullptr;
  void* owner = nullptr;
  void* group = nullptr;
};

#endif
