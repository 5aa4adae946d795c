// Runs the whole program over the scripted platform.
#ifndef ACLGRAFT_TESTS_UNIT_WALK_TEST_H
#define ACLGRAFT_TESTS_UNIT_WALK_TEST_H

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "tests/unit/fake_test.h"

class WalkTest : public FakeTest {
 protected:
  // Runs "aclgraft args..." with '/' in the arguments turned into the
  // platform's separator; returns the exit status.
  int Run(std::vector<std::string> args) {
    std::vector<const char*> argv = {"aclgraft"};
    for (std::string& arg : args) {
      arg = fake::P(arg);
      argv.push_back(arg.c_str());
    }
    return RunAclgraft(static_cast<int>(argv.size()), argv.data());
  }
  // The expected output, with '/' turned into the separator.
  static std::string Lines(const std::string& text) { return fake::P(text); }
};

#endif
