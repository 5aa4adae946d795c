#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_error.h"
#include "tests/posix/posix_support.h"

namespace {

std::string Text(DWORD code) {
  char buffer[1024] = "untouched";
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, 1023, nullptr);
  return length == 0 ? "failed, " + std::string(buffer) : std::string(buffer);
}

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
                      ErrnoCase{EPERM, ERROR_ACCESS_DENIED, "Operation not permitted"},
                      ErrnoCase{EOPNOTSUPP, ERROR_NOT_SUPPORTED, "Operation not supported"},
                      ErrnoCase{ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE, "File name too long"},
                      ErrnoCase{ESTALE, 0x20000000u | ESTALE, "Stale file handle"}));

TEST(LayerErrorCodes, CodesSetByNameGetTheirErrnosText) {
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(Text(ERROR_FILENAME_EXCED_RANGE), "File name too long");
  SetLastError(0);
  EXPECT_EQ(Text(ERROR_ACCESS_DENIED), "Permission denied");
  EXPECT_EQ(Text(ERROR_STOPPED_ON_SYMLINK), "Too many levels of symbolic links");
}

TEST(LayerErrorCodes, CodeWithoutTextFailsAndLeavesTheBuffer) {
  EXPECT_EQ(Text(0x2000ABCD), "failed, untouched");
  EXPECT_EQ(Text(0), "failed, untouched");
  EXPECT_EQ(Text(99999), "failed, untouched");
}

}  // namespace
