/*
 * Checks that an error code made from an errno is enough by itself to get that errno's text back.
 * Text turns a code into its message through the layer; the tests set codes from an errno, by name
 * or on another thread, then compare the message with a fixed string or with strerrordesc_np.
 */
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/posix_error.h"
#include "tests/posix/posix_support.h"

namespace {

// The buffer is filled beforehand, so a failed call that still wrote to it shows in the returned
// string.
std::string Text(DWORD code) {
  char buffer[1024] = "untouched";
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, 1023, nullptr);
  return length == 0 ? "failed, " + std::string(buffer) : std::string(buffer);
}

// The code is either a Win32 constant or 0x20000000 with the errno in its low bits: EPERM, which
// is 1, gives 0x20000001.
struct ErrnoCase {
  int err;
  DWORD code;
  const char* text;
};

class LayerErrors : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(LayerErrors, CodeKeepsTheErrnoItCameFrom) {
  SetLastErrorFromErrno(GetParam().err);
  EXPECT_EQ(GetLastError(), GetParam().code);
  EXPECT_EQ(Text(GetLastError()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Errnos, LayerErrors,
    ::testing::Values(ErrnoCase{ENOENT, ERROR_FILE_NOT_FOUND, "No such file or directory"},
                      ErrnoCase{EACCES, ERROR_ACCESS_DENIED, "Permission denied"},
                      ErrnoCase{EPERM, 0x20000000u | EPERM, "Operation not permitted"},
                      ErrnoCase{ENFILE, 0x20000000u | ENFILE, "Too many open files in system"},
                      ErrnoCase{EMFILE, ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
                      ErrnoCase{ENOTDIR, 0x20000000u | ENOTDIR, "Not a directory"},
                      ErrnoCase{EOPNOTSUPP, ERROR_NOT_SUPPORTED, "Operation not supported"},
                      ErrnoCase{ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE, "File name too long"},
                      ErrnoCase{ESTALE, 0x20000000u | ESTALE, "Stale file handle"}));

TEST(LayerErrorCodes, CodesSetByNameGetTheirErrnosText) {
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(Text(ERROR_FILENAME_EXCED_RANGE), "File name too long");
  // With the last error cleared, the text can come from the argument alone.
  SetLastError(0);
  EXPECT_EQ(Text(ERROR_ACCESS_DENIED), "Permission denied");
  EXPECT_EQ(Text(ERROR_STOPPED_ON_SYMLINK), "Too many levels of symbolic links");
}

// The walk hands a failure's code from the thread that met it to the one
// that tells it: the code alone must give the system's text, with no errno
// kept beside it on the first thread.
TEST(LayerErrorCodes, CodeSetAgainOnAnotherThreadKeepsItsErrnosText) {
  for (int err : {EPERM, ENFILE, EIO, ENOTDIR, EACCES}) {
    DWORD code = 0;
    std::thread([&] {
      SetLastErrorFromErrno(err);
      // Read on the thread that set it, since the last error belongs to a thread; join makes the
      // value ready for the test's own thread.
      code = GetLastError();
    }).join();
    SetLastError(0);
    SetLastError(code);
    EXPECT_EQ(Text(GetLastError()), strerrordesc_np(err)) << err;
  }
  // One code here carries two errnos, the failure and the one met while undoing it, and its text
  // names both.
  DWORD half = 0;
  std::thread([&] {
    SetLastErrorHalfWritten(EPERM, ENOSPC);
    half = GetLastError();
  }).join();
  SetLastError(half);
  EXPECT_EQ(Text(GetLastError()),
            "Operation not permitted; what was written before it could not be put back: No space "
            "left on device");
}

// No two errnos share a code: each failure is told with its own text.
TEST(LayerErrorCodes, EveryErrnoHasACodeOfItsOwn) {
  std::map<DWORD, int> seen;
  for (int err = 1; err < 256; ++err) {
    // Numbers without a description are gaps in the errno range and have no text to compare.
    if (strerrordesc_np(err) == nullptr) continue;
    SetLastErrorFromErrno(err);
    // emplace leaves an existing entry alone, so on a clash placed.first still names the errno
    // that had the code first.
    const auto placed = seen.emplace(GetLastError(), err);
    EXPECT_TRUE(placed.second) << err << " has the code of " << placed.first->second;
    EXPECT_EQ(Text(GetLastError()), strerrordesc_np(err));
  }
}

TEST(LayerErrorCodes, CodeWithoutTextFailsAndLeavesTheBuffer) {
  EXPECT_EQ(Text(0x2000ABCD), "failed, untouched");
  EXPECT_EQ(Text(0), "failed, untouched");
  EXPECT_EQ(Text(99999), "failed, untouched");
}

}  // namespace
