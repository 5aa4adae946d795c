#include "security/file_security.h"
#include "tests/unit/fake_test.h"

namespace {

class SecurityTest : public FakeTest {
 protected:
  void SetUp() override {
    FakeTest::SetUp();
    fs().AddFile("src", "D:(A;;FA;;;WD)");
    fs().AddFile("dst", "old");
  }
};

TEST_F(SecurityTest, ReadsAndWritesTheDaclOnly) {
  FileSecurity security;
  ASSERT_EQ(security.Read("src"), 1);
  int changed = 0;
  ASSERT_EQ(security.Write("dst", 0, &changed), 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(fs().Dacl("dst"), "D:(A;;FA;;;WD)");
  // One open of each entry for the pair.
  EXPECT_EQ(fs().CallCount("GetEntrySecurityA src"), 1);
  EXPECT_EQ(fs().CallCount("SetEntrySecurityA dst"), 1);
}

TEST_F(SecurityTest, MissingSourceLeavesItsCode) {
  FileSecurity security;
  SetLastError(0);
  EXPECT_EQ(security.Read("absent"), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(fs().CallCount("GetEntrySecurityA"), 1);
}

TEST_F(SecurityTest, WriteWithoutReadTouchesNothing) {
  FileSecurity security;
  SetLastError(1234);
  int changed = 0;
  EXPECT_EQ(security.Write("dst", 0, &changed), 0);
  EXPECT_EQ(fs().CallCount("SetEntrySecurityA"), 0);
  EXPECT_EQ(GetLastError(), 1234u);
}

// The size query of MakeAbsoluteSD may fail with 0 or ERROR_INSUFFICIENT_BUFFER,
// or succeed: all three go on; any other code ends the read with that code.
struct QueryCase {
  long long queryCode;
  int result;
};

class SizeQuery : public SecurityTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(SizeQuery, GoesOnOnlyForTheExpectedCodes) {
  fs().sizeQueryCode = GetParam().queryCode;
  FileSecurity security;
  EXPECT_EQ(security.Read("src"), GetParam().result);
  EXPECT_EQ(fs().CallCount("MakeAbsoluteSD convert"), GetParam().result);
  if (GetParam().result == 0) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(GetParam().queryCode));
    EXPECT_FALSE(security.IsHolding());
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, SizeQuery,
                         ::testing::Values(QueryCase{0, 1},
                                           QueryCase{ERROR_INSUFFICIENT_BUFFER, 1},
                                           QueryCase{-1, 1},
                                           QueryCase{ERROR_INVALID_SECURITY_DESCR, 0}));

TEST_F(SecurityTest, FailedConversionEmptiesTheHolder) {
  FileSecurity security;
  ASSERT_EQ(security.Read("src"), 1);
  fs().convertError = ERROR_ACCESS_DENIED;
  EXPECT_EQ(security.Read("src"), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(security.IsHolding());
  int changed = 0;
  EXPECT_EQ(security.Write("dst", 0, &changed), 0);
}

// Every allocation of a read (the passing block, then one per part the
// platform sizes) failing in turn: the read fails and nothing is leaked.
TEST_F(SecurityTest, EachAllocationFailureIsCleanlyRefused) {
  fs().extraPartSize = 12;  // so the SACL, owner and group get blocks too
  for (int allowed = 0; allowed < 6; ++allowed) {
    fs().allocationsBeforeFailure = allowed;
    FileSecurity security;
    EXPECT_EQ(security.Read("src"), 0) << "allocations allowed: " << allowed;
    EXPECT_FALSE(security.IsHolding());
    EXPECT_TRUE(fs().liveBlocks.empty()) << "allocations allowed: " << allowed;
  }
  fs().allocationsBeforeFailure = 6;
  FileSecurity security;
  EXPECT_EQ(security.Read("src"), 1);
}

TEST_F(SecurityTest, SecondReadReplacesTheFirst) {
  fs().AddFile("other", "second");
  FileSecurity security;
  ASSERT_EQ(security.Read("src"), 1);
  ASSERT_EQ(security.Read("other"), 1);
  int changed = 0;
  ASSERT_EQ(security.Write("dst", 0, &changed), 1);
  EXPECT_EQ(fs().Dacl("dst"), "second");
}

}  // namespace
