// A fixture over the scripted platform: a fresh platform per test, the run
// flags cleared, and standard output captured.
#ifndef ACLGRAFT_TESTS_UNIT_FAKE_TEST_H
#define ACLGRAFT_TESTS_UNIT_FAKE_TEST_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/run_options.h"
#include "tests/fake_platform.h"

class FakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    RunOptions = {0, 0, 0, 0, 1, 0, {}};
    fake::Current().texts[ERROR_FILE_NOT_FOUND] = "File not found.";
    fake::Current().texts[ERROR_ACCESS_DENIED] = "Access denied.";
    fake::Current().texts[ERROR_FILENAME_EXCED_RANGE] = "File name is too long.";
    fake::Current().texts[ERROR_STOPPED_ON_SYMLINK] = "Stopped on a link.";
    fake::Current().texts[ERROR_NOT_ENOUGH_MEMORY] = "Out of memory.";
    ::testing::internal::CaptureStdout();
    capturing = true;
  }
  void TearDown() override {
    if (capturing) {
      // A failure's message went into the capture: it is shown after all.
      const std::string captured = ::testing::internal::GetCapturedStdout();
      if (HasFailure()) fputs(captured.c_str(), stdout);
    }
    EXPECT_EQ(fake::Current().openSearches, 0) << "a search was left open";
    EXPECT_TRUE(fake::Current().liveBlocks.empty()) << "a block was left allocated";
    EXPECT_EQ(fake::Current().CallCount("LocalFree of a block not held"), 0);
  }
  std::string Output() {
    fflush(stdout);
    capturing = false;
    return ::testing::internal::GetCapturedStdout();
  }
  // Captures standard output anew after Output().
  void Recapture() {
    ::testing::internal::CaptureStdout();
    capturing = true;
  }
  fake::Platform& fs() { return fake::Current(); }

 private:
  bool capturing = false;
};

using fake::P;

#endif
