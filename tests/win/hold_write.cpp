// Holds one DACL write under way on a thread of its own for three seconds,
// then leaves a marker file, while the main thread waits on an output that
// nobody reads:
//   hold_write MARKER
// Prints "holding" to standard error once both are so. An interrupt then
// must end the program only after the marker is there.
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/win/win_run.h"

namespace {

DWORD WINAPI Hold(void* marker) {
  const WriteUnderWay write;
  Sleep(3000);
  const HANDLE file = CreateFileA(static_cast<const char*>(marker), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HoldInterrupts();
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 4096)) return 2;
  SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
  const HANDLE holder = CreateThread(nullptr, 0, Hold, argv[1], 0, nullptr);
  if (holder == nullptr) return 2;
  Sleep(200);  // the thread is inside its write
  fprintf(stderr, "holding\n");
  fflush(stderr);
  const std::string line = std::string(1000, 'x') + "\n";
  for (;;) WriteOutputA(line.data(), static_cast<DWORD>(line.size()));
}
