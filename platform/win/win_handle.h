// Small owners of one Win32 resource each. Releasing leaves the thread's
// last-error code as it was, so that a failure's reason survives the cleanup.
#ifndef ACLGRAFT_PLATFORM_WIN_WIN_HANDLE_H
#define ACLGRAFT_PLATFORM_WIN_WIN_HANDLE_H

#include "platform/platform.h"

// An open file or directory handle.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { Reset(INVALID_HANDLE_VALUE); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Closes the handle held and holds handle instead.
  void Reset(HANDLE handle) {
    if (IsOpen()) {
      const DWORD code = GetLastError();
      CloseHandle(handle_);
      SetLastError(code);
    }
    handle_ = handle;
  }

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // Hands the handle on, open.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

// A block of LocalAlloc, handed on with Release.
class LocalBlock {
 public:
  LocalBlock() = default;
  ~LocalBlock() { Reset(nullptr); }
  LocalBlock(const LocalBlock&) = delete;
  LocalBlock& operator=(const LocalBlock&) = delete;

  // Frees the block held and holds block instead.
  void Reset(void* block) {
    if (block_ != nullptr) {
      const DWORD code = GetLastError();
      LocalFree(block_);
      SetLastError(code);
    }
    block_ = block;
  }
  void* Get() const { return block_; }
  void* Release() {
    void* block = block_;
    block_ = nullptr;
    return block;
  }

 private:
  void* block_ = nullptr;
};

#endif
