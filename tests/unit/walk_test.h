// Runs the whole program over the scripted platform.
#ifndef ACLGRAFT_TESTS_UNIT_WALK_TEST_H
#define ACLGRAFT_TESTS_UNIT_WALK_TEST_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "tests/unit/fake_test.h"

// Runs run() (a walk) on a thread of its own and gives its status; a walk
// that does not end within a minute is a failure of the test, not a hang
// of the suite.
template <class Run>
int WithinAMinute(Run run) {
  auto walk = std::async(std::launch::async, run);
  if (walk.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    fprintf(stderr, "the walk did not end\n");
    abort();
  }
  return walk.get();
}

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
