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
  // attributes: the entry's as its listing gave them, or
  // INVALID_FILE_ATTRIBUTES.
  int Read(const char* path, DWORD attributes = INVALID_FILE_ATTRIBUTES);
  // 1 when path's DACL now is the held one; *changed says whether it had to
  // be replaced. compareOnly: compared, never written (*changed says whether
  // a write would replace it).
  int Write(const char* path, int compareOnly, int* changed);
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
