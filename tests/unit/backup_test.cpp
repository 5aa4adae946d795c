// -b over the scripted platform: the privileges asked for once, before
// anything is read, and a run stopped with the missing one named. Where
// there are no such privileges the command-line table shows the refusal.
#include <string>
#include <vector>

#include "tests/unit/walk_test.h"

#if ACLGRAFT_BACKUP_PRIVILEGES

namespace {

// Two parallel trees, s and d, with one file each. Every DACL is a distinct string, so a test can
// tell from the text alone whether a copy took place. The text registered for ERROR_INVALID_HANDLE
// is the one that ends the message expected in the last BackupPrivileges row.
class BackupTest : public WalkTest {
 protected:
  void SetUp() override {
    WalkTest::SetUp();
    fs().texts[ERROR_INVALID_HANDLE] = "Invalid handle.";
    fs().AddDir("s", "src dir");
    fs().AddFile("s/a", "src a");
    fs().AddDir("d", "dst dir");
    fs().AddFile("d/a", "dst a");
  }
};

// One scripted answer to the request for privileges and what the run must then give. A row sets
// missing or error, or neither for success, but not both.
struct PrivilegeCase {
  const char* missing;  // the privilege the token lacks, or ""
  DWORD error;          // another failure of the call, or 0
  int status;
  const char* output;
};

class BackupPrivileges : public BackupTest,
                         public ::testing::WithParamInterface<PrivilegeCase> {};

TEST_P(BackupPrivileges, AskedOnceBeforeAnythingIsRead) {
  const PrivilegeCase& row = GetParam();
  fs().missingPrivilege = row.missing;
  fs().privilegeError = row.error;
  EXPECT_EQ(Run({"-b", "-d", "s/*", "d/*"}), row.status);
  EXPECT_EQ(Output(), Lines(row.output));
  // Guards the index into calls on the next line.
  ASSERT_FALSE(fs().calls.empty());
  EXPECT_EQ(fs().calls[0], "EnableBackupPrivileges");
  EXPECT_EQ(fs().CallCount("EnableBackupPrivileges"), 1);
  if (row.status == kExitUsage) {
    // The text after << is evaluated only on failure. The list is known not to be empty, so a size
    // other than 1 means that calls[1] exists.
    EXPECT_EQ(fs().calls.size(), 1u) << "nothing is named, listed or read: " << fs().calls[1];
    EXPECT_EQ(fs().Dacl("d/a"), "dst a");
  } else {
    EXPECT_EQ(fs().Dacl("d/a"), "src a");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Token, BackupPrivileges,
    ::testing::Values(
        PrivilegeCase{"", 0, kExitCopied, "s/a - d/a\n"},
        PrivilegeCase{"SeBackupPrivilege", 0, kExitUsage,
                      "-b needs SeBackupPrivilege, which this account does not hold: run it "
                      "elevated, as an administrator or a member of Backup Operators\n"},
        PrivilegeCase{"SeRestorePrivilege", 0, kExitUsage,
                      "-b needs SeRestorePrivilege, which this account does not hold: run it "
                      "elevated, as an administrator or a member of Backup Operators\n"},
        PrivilegeCase{"", ERROR_INVALID_HANDLE, kExitUsage,
                      "Cannot enable the backup and restore privileges for -b: Invalid "
                      "handle.\n"}));

// The scripted token lacks nothing here, so the request is absent because -b is, not because it
// failed.
TEST_F(BackupTest, WithoutTheFlagNoPrivilegeIsTouched) {
  EXPECT_EQ(Run({"-d", "-q", "s/*", "d/*"}), kExitCopied);
  EXPECT_EQ(fs().CallCount("EnableBackupPrivileges"), 0);
  EXPECT_FALSE(fs().backupEnabled);
}

// Entries whose DACLs deny the account: a listing, a read and a write that
// only the privileges pass, on the plain walk and on threads.
struct DeniedCase {
  std::vector<std::string> args;
  const char* output;
  int status;
};

class DeniedWithoutPrivilege : public BackupTest,
                               public ::testing::WithParamInterface<DeniedCase> {};

// Without -b, s/a cannot be read, so d/a keeps its list although it is not denied itself. The
// listing of s/sub fails, so s/sub/f is never reached and gets no line of its own. Reading s/sub
// then fails too, before anything is written to d/sub; the denial on d/sub therefore counts only
// in the rows with -b.
TEST_P(DeniedWithoutPrivilege, OnlyThePrivilegesPass) {
  fs().AddDir("s/sub", "src sub");
  fs().AddFile("s/sub/f", "src f");
  fs().AddDir("d/sub", "dst sub");
  fs().AddFile("d/sub/f", "dst f");
  for (const char* path : {"s/a", "d/sub", "s/sub"}) fs().denied.insert(P(path));
  EXPECT_EQ(Run(GetParam().args), GetParam().status);
  EXPECT_EQ(Output(), Lines(GetParam().output));
  // The expected status decides which lists to expect, so one body serves both outcomes: all three
  // destinations changed, or none.
  const bool passed = GetParam().status == kExitCopied;
  EXPECT_EQ(fs().Dacl("d/a"), passed ? "src a" : "dst a");
  EXPECT_EQ(fs().Dacl("d/sub"), passed ? "src sub" : "dst sub");
  EXPECT_EQ(fs().Dacl("d/sub/f"), passed ? "src f" : "dst f");
}

INSTANTIATE_TEST_SUITE_P(
    Walks, DeniedWithoutPrivilege,
    ::testing::Values(
        DeniedCase{{"-e", "-d", "s/*", "d/*"},
                   "Error reading descriptor for s/a: Access denied.\n"
                   "Error reading descriptor for s/sub/*: Access denied.\n"
                   "Error reading descriptor for s/sub: Access denied.\n",
                   kExitFailed},
        DeniedCase{{"-b", "-e", "-d", "s/*", "d/*"}, "s/a - d/a\ns/sub/f - d/sub/f\ns/sub - d/sub\n",
                   kExitCopied},
        DeniedCase{{"-b", "-j4", "-q", "-d", "s/*", "d/*"}, "", kExitCopied}));

}  // namespace

#endif
