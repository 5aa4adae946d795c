#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

struct LineCase {
  std::vector<std::string> args;
  int status;
  std::string out;
};

const std::string kUsage = "Syntax: Aclgraft [-d -q -e] <from> <to>\n";

class ProgramCommandLine : public posix_test::TempTree,
                           public ::testing::WithParamInterface<LineCase> {};

TEST_P(ProgramCommandLine, PrintsAndEndsAsTheRowSays) {
  posix_test::Sh("cd " + root + " && touch a b && mkdir -- -d");
  const posix_test::ProcessResult result = Aclgraft(GetParam().args);
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_EQ(result.out, GetParam().out);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramCommandLine,
    ::testing::Values(LineCase{{}, 2, kUsage}, LineCase{{"-?"}, 0, kUsage},
                      LineCase{{"-d", "-?"}, 0, kUsage}, LineCase{{"-?", "x", "y", "z"}, 0, kUsage},
                      LineCase{{"-x", "-?"}, 2, "Unknown flag \"-x\"\n"},
                      LineCase{{"-"}, 2, "Unknown flag \"-\"\n"},
                      LineCase{{"/"}, 2, kUsage},
                      LineCase{{"a", "b", "-d"}, 2, kUsage}, LineCase{{"a", "-d", "b"}, 2, kUsage},
                      LineCase{{"a"}, 2, kUsage}, LineCase{{"a", "b"}, 0, "a - b\n"},
                      LineCase{{"/q", "a", "b"}, 2, kUsage}, LineCase{{"-Q", "a", "b"}, 0, ""},
                      LineCase{{"-dq", "a", "b"}, 0, "a - b\n"},
                      LineCase{{"-debug", "a", "b"}, 0, "a - b\n"},
                      LineCase{{"", "b"}, 1, "Cannot find file \"\"\n"},
                      LineCase{{"a", std::string(261, 'n')}, 2,
                               "The name \"" + std::string(261, 'n') +
                                   "\" is longer than 260 characters\n"}));

}  // namespace
