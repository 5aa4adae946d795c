// Real files for the tests: a temporary tree, shell set-up, getfacl as the
// oracle, and the program run as a process.
#ifndef ACLGRAFT_TESTS_POSIX_POSIX_SUPPORT_H
#define ACLGRAFT_TESTS_POSIX_POSIX_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace posix_test {

struct ProcessResult {
  int status;  // the exit status, or -1 when it did not exit
  std::string out;
  std::string err;
};

// Runs argv with no shell between, so patterns reach it as given.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd = "");

// argv run as the unprivileged user nobody (group nogroup, no others); only
// root can do that (ACLGRAFT_NEEDS_ROOT).
std::vector<std::string> AsNobody(const std::vector<std::string>& argv);

// Skips the test, saying why, when the tests do not run as root: it changes
// owners, runs a program as nobody or mounts a file system.
#define ACLGRAFT_NEEDS_ROOT(why)                          \
  do {                                                    \
    if (geteuid() != 0) GTEST_SKIP() << "needs root to " why; \
  } while (0)

// Runs a shell command for set-up; fails the test when it fails.
void Sh(const std::string& command);

// The lines of text, without their line breaks.
std::vector<std::string> SplitLines(const std::string& text);

// getfacl of path without its comment lines (file, owner, group).
std::string Acl(const std::string& path);

// A directory under $TMPDIR (or /tmp), removed with everything below it.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& relative) const { return root + "/" + relative; }
  // The program as a process, in the tree's root.
  ProcessResult Aclgraft(const std::vector<std::string>& args, bool unprivileged = false) const;

  std::string root;
};

}  // namespace posix_test

#endif
