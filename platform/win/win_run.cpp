// What the run as a whole asks of the system: interrupts held off between
// pairs, and standard output.
#include <string>

#include "platform/platform.h"
#include "platform/win/win_run.h"

namespace {

volatile LONG pendingInterrupt = 0;

// Whether the program waits on standard output. The console's handler runs
// on a thread of its own: it ends the program only while the main thread is
// inside a write, and the main thread, once out of it, never goes on past a
// decision to end.
constexpr LONG kIdle = 0;
constexpr LONG kWaiting = 1;
constexpr LONG kEnding = 2;
volatile LONG outputState = kIdle;

// The writes of DACLs under way on every thread, and once the program is
// ending, kClosing: no write begins after that.
constexpr LONG kClosing = 0x40000000;
volatile LONG writesUnderWay = 0;

BOOL WINAPI RecordInterrupt(DWORD event) {
  const LONG signal = event == CTRL_C_EVENT ? 2 : event == CTRL_BREAK_EVENT ? 21 : 0;
  if (signal == 0) return FALSE;  // closing and logging off end the program as usual
  InterlockedCompareExchange(&pendingInterrupt, signal, 0);
  // Output waits on its reader, who may never read: end, so that the reader
  // cannot hold the program, but only once the writes that other threads
  // have under way are whole; what the walk still had to print is lost.
  if (InterlockedCompareExchange(&outputState, kEnding, kWaiting) == kWaiting) {
    InterlockedOr(&writesUnderWay, kClosing);
    while ((InterlockedCompareExchange(&writesUnderWay, 0, 0) & ~kClosing) != 0) Sleep(1);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + signal));
  }
  return TRUE;
}

void BeginWait() { InterlockedExchange(&outputState, kWaiting); }

void EndWait() {
  if (InterlockedCompareExchange(&outputState, kIdle, kWaiting) == kEnding) {
    for (;;) Sleep(INFINITE);  // the handler is ending the program
  }
}

// Standard output, as the program found it when it first wrote.
struct Output {
  bool asked = false;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool console = false;
  bool lost = false;
};

Output output;

bool WriteBytes(const char* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    DWORD written = 0;
    BeginWait();
    const BOOL done = WriteFile(output.handle, data, chunk, &written, nullptr);
    EndWait();
    if (!done || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// A console shows UTF-16 as it is, whatever code page it is set to show.
bool WriteConsoleText(const wchar_t* text, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 8192 ? 8192 : static_cast<DWORD>(size);
    DWORD written = 0;
    BeginWait();
    const BOOL done = WriteConsoleW(output.handle, text, chunk, &written, nullptr);
    EndWait();
    if (!done || written == 0) return false;
    text += written;
    size -= written;
  }
  return true;
}

}  // namespace

WriteUnderWay::WriteUnderWay() {
  for (;;) {
    const LONG now = InterlockedCompareExchange(&writesUnderWay, 0, 0);
    if ((now & kClosing) != 0) {
      for (;;) Sleep(INFINITE);  // the handler is ending the program
    }
    if (InterlockedCompareExchange(&writesUnderWay, now + 1, now) == now) return;
  }
}

WriteUnderWay::~WriteUnderWay() { InterlockedDecrement(&writesUnderWay); }

void HoldInterrupts() { SetConsoleCtrlHandler(RecordInterrupt, TRUE); }

int PendingInterrupt() {
  return static_cast<int>(InterlockedCompareExchange(&pendingInterrupt, 0, 0));
}

namespace {

// Each call's text goes out at once, as the lines of printf did: nothing
// waits in the program for a later write. Line ends become "\r\n", as a
// text-mode stream made them.
BOOL WriteLines(LPCSTR text, DWORD length) {
  if (!output.asked) {
    output.asked = true;
    output.handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    output.console = output.handle != nullptr && output.handle != INVALID_HANDLE_VALUE &&
                     GetConsoleMode(output.handle, &mode);
  }
  std::string lines;
  lines.reserve(length + 8);
  for (DWORD i = 0; i < length; ++i) {
    if (text[i] == '\n') lines += '\r';
    lines += text[i];
  }
  bool whole = false;
  if (output.handle == nullptr || output.handle == INVALID_HANDLE_VALUE) {
    whole = length == 0;
  } else if (output.console) {
    const int count = static_cast<int>(lines.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, lines.data(), count, nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
    const bool converted =
        needed > 0 && MultiByteToWideChar(CP_ACP, 0, lines.data(), count, &wide[0], needed) > 0;
    whole = count == 0 || (converted && WriteConsoleText(wide.data(), wide.size()));
  } else {
    whole = WriteBytes(lines.data(), lines.size());
  }
  if (!whole) output.lost = true;
  return output.lost ? 0 : 1;
}

}  // namespace

BOOL WriteOutputA(LPCSTR text, DWORD length) {
  // One caller at a time, whichever thread of the walk writes.
  static SRWLOCK lock = SRWLOCK_INIT;
  AcquireSRWLockExclusive(&lock);
  const BOOL result = WriteLines(text, length);
  ReleaseSRWLockExclusive(&lock);
  return result;
}

BOOL FlushOutput() { return output.lost ? 0 : 1; }

