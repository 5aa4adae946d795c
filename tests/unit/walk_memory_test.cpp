// The walk out of memory at each of its allocations in turn: from that one
// on, every allocation of every thread fails, as when memory is gone. The
// program never aborts, says so in one line, and lists exactly the pairs it
// wrote. Its own executable: it replaces the program's operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/run_options.h"
#include "tests/fake_platform.h"

// The replacements below pair malloc with free, which GCC cannot see
// through the operators it inlines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// Allocations left before they all fail; negative: none fails.
std::atomic<long> allocationsLeft{-1};
// Allocations made while counting.
std::atomic<long> allocationsMade{0};

void* Allocate(size_t size) {
  // The scripted platform's own bookkeeping is the test's, not the program's.
  if (fake::InScript()) return malloc(size == 0 ? 1 : size);
  long left = allocationsLeft.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return nullptr;
    if (allocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) break;
  }
  allocationsMade.fetch_add(1, std::memory_order_relaxed);
  return malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }

namespace {

struct Mode {
  const char* name;
  std::vector<std::string> flags;
  const char* failing;  // a destination whose write fails, or null
};

class WalkMemory : public ::testing::TestWithParam<Mode> {
 protected:
  // src: a file, a directory of three files and one with a subdirectory;
  // dst the same names with lists of their own. Names too long for a
  // string's own room, so that every name the walk makes is allocated.
  void MakeTrees() {
    fake::Reset();
    fake::Platform& fs = fake::Current();
    fs.texts[ERROR_NOT_ENOUGH_MEMORY] = "Out of memory.";
    fs.texts[ERROR_ACCESS_DENIED] = "Access denied.";
    const std::string a = "/a-directory-of-files", b = "/b-directory-of-one";
    for (const std::string& top : {kSrc, kDst}) {
      const std::string dacl = top == kSrc ? "from " : "old ";
      fs.AddDir(fake::P(top), dacl + top);
      fs.AddFile(fake::P(top + "/h-a-file-at-the-top"), dacl + "h");
      fs.AddDir(fake::P(top + a), dacl + "a");
      for (const char* leaf : {"/f1-a-file-below", "/f2-a-file-below", "/f3-a-file-below"}) {
        fs.AddFile(fake::P(top + a + leaf), dacl + leaf);
      }
      fs.AddDir(fake::P(top + b), dacl + "b");
      fs.AddDir(fake::P(top + b + "/c-a-directory-below"), dacl + "c");
      fs.AddFile(fake::P(top + b + "/c-a-directory-below/g-a-file-deep-down"), dacl + "g");
    }
  }
  void PlantFailure() {
    if (GetParam().failing != nullptr) {
      fake::Current().writeError[fake::P(kDst + GetParam().failing)] = ERROR_ACCESS_DENIED;
    }
  }
  const std::string kSrc = "source-tree-of-the-walk";
  const std::string kDst = "destination-tree-of-the-walk";
  // Runs the walk with allocations failing from the limit-th on (negative:
  // none); its output and status.
  int Run(long limit, std::string* out) {
    MakeTrees();
    PlantFailure();
    RunOptions = {0, 0, 0, 0, 1, 0, {}};
    std::vector<std::string> args = GetParam().flags;
    args.push_back(kSrc);
    args.push_back(kDst);
    std::vector<const char*> argv = {"aclgraft"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    ::testing::internal::CaptureStdout();
    allocationsMade = 0;
    allocationsLeft = limit;
    const int status = RunAclgraft(static_cast<int>(argv.size()), argv.data());
    allocationsLeft = -1;
    fflush(stdout);
    *out = ::testing::internal::GetCapturedStdout();
    return status;
  }
};

TEST_P(WalkMemory, EveryAllocationFailingInTurnIsOneLineAndNoAbort) {
  std::string out;
  const bool planted = GetParam().failing != nullptr;
  ASSERT_EQ(Run(-1, &out), planted ? 1 : 0) << out;
  const long needed = allocationsMade;
  ASSERT_GT(needed, 0);
  for (long limit = 0; limit <= needed; ++limit) {
    SCOPED_TRACE("allocations before the failure: " + std::to_string(limit));
    const int status = Run(limit, &out);
    std::istringstream lines(out);
    std::string line;
    int failures = 0;
    std::map<std::string, std::string> listed;  // destination -> source
    while (std::getline(lines, line)) {
      const size_t dash = line.find(" - ");
      if (dash == std::string::npos) {
        ++failures;
        if (line.find("Access denied.") == std::string::npos) {
          EXPECT_NE(line.find("Out of memory."), std::string::npos) << line;
        }
      } else {
        listed[line.substr(dash + 3)] = line.substr(0, dash);
      }
    }
    // The first failure stops the walk: none after it is told, whichever
    // thread met it first.
    if (planted) {
      EXPECT_EQ(failures, 1) << out;
    } else {
      EXPECT_LE(failures, 1) << out;
    }
    EXPECT_EQ(status, failures == 0 ? 0 : 1) << out;
    // Each destination holds its source's list exactly when its pair is
    // listed.
    for (const fake::Entry& entry : fake::Current().entries) {
      if (entry.path.compare(0, kDst.size(), kDst) != 0) continue;
      const bool written = entry.dacl.compare(0, 5, "from ") == 0;
      EXPECT_EQ(written, listed.count(entry.path) == 1) << entry.path << "\n" << out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, WalkMemory,
                         ::testing::Values(Mode{"OneThread", {"-d"}, nullptr},
                                           Mode{"ThreeThreads", {"-d", "-j3"}, nullptr},
                                           Mode{"OneThreadAndAFailure", {"-d"}, "/b-directory-of-one"},
                                           Mode{"ThreeThreadsAndAFailure", {"-d", "-j3"},
                                                "/a-directory-of-files/f1-a-file-below"}),
                         [](const ::testing::TestParamInfo<Mode>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
