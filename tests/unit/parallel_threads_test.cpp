// The -j walk on real threads over the scripted platform, with the moments
// that matter made exact by latches in the script: the stop with pairs
// under way on the other threads, and a wide tree with listings that fail.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/walk_test.h"

namespace {

// Threads held in a write until released; the test waits for a count.
class Latch {
 public:
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
  }
  bool WaitForHeld(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return held_ >= count; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool Released() {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

class ParallelThreads : public WalkTest {
 protected:
  // s and t alike: directories d0..d3 of files f0..f9.
  void MakeTree() {
    for (const std::string r : {"s", "t"}) {
      fs().AddDir(r, r);
      for (int d = 0; d < 4; ++d) {
        const std::string dir = r + "/d" + std::to_string(d);
        fs().AddDir(dir, r + "d");
        for (int f = 0; f < 10; ++f) fs().AddFile(dir + "/f" + std::to_string(f), r + "f");
      }
    }
  }
  // Runs args; a run that does not end is a failure, not a hang of the suite.
  int RunBounded(const std::vector<std::string>& args) {
    return WithinAMinute([this, args] { return Run(args); });
  }
};

struct StopCase {
  const char* name;
  bool interrupt;  // the failing pair's write brings an interrupt instead of failing
};

class ParallelStop : public ParallelThreads, public ::testing::WithParamInterface<StopCase> {};

// Four threads: three each hold a pair of d0, d2 and d3 when d1/f5 stops the
// walk. No pair starts after the stop but those before it in the walk's
// order (and after an interrupt, none); the three under way finish whole;
// the lines are the plain walk's up to the stop, then the pairs under way.
TEST_P(ParallelStop, PairsUnderWayFinishAndNoneStartsAfter) {
  const bool interrupt = GetParam().interrupt;
  const std::string failing = P("t/d1/f5");
  MakeTree();
  fs().texts[ERROR_ACCESS_DENIED] = "Access denied.";
  if (!interrupt) fs().writeError[failing] = ERROR_ACCESS_DENIED;
  const int plainStatus = Run({"-d", "s", "t"});
  const std::string plain = Output();
  Recapture();

  fake::Reset();
  RunOptions = {0, 0, 0, 0, 1, 0, {}};
  MakeTree();
  fs().texts[ERROR_ACCESS_DENIED] = "Access denied.";
  Latch latch;
  std::thread::id failingThread;
  bool failed = false;
  bool heldThree = false;
  fs().beforeWrite = [&](const std::string& path) -> DWORD {
    if (path == failing) {
      heldThree = latch.WaitForHeld(3);
      std::lock_guard<std::recursive_mutex> lock(fake::ScriptLock());
      failingThread = std::this_thread::get_id();
      failed = true;
      if (interrupt) {
        fs().interruptNow = 2;
        latch.Release();
        return 0;
      }
      return ERROR_ACCESS_DENIED;
    }
    if (path.compare(0, 4, P("t/d1")) != 0 && !latch.Released()) latch.Hold();
    return 0;
  };
  // The failing thread's next look for an interrupt comes after it took in
  // its failure: only then may the held pairs go on.
  fs().atInterruptCheck = [&] {
    std::lock_guard<std::recursive_mutex> lock(fake::ScriptLock());
    if (failed && std::this_thread::get_id() == failingThread) latch.Release();
  };
  const int status = RunBounded({"-j4", "-d", "s", "t"});
  fs().beforeWrite = nullptr;
  fs().atInterruptCheck = nullptr;
  EXPECT_TRUE(heldThree);
  const std::string output = Output();
  std::string expected;
  std::vector<std::string> written;
  if (interrupt) {
    EXPECT_EQ(status, kExitInterrupted + 2);
    written = {"d0/f0", "d1/f0", "d1/f1", "d1/f2", "d1/f3", "d1/f4", "d1/f5", "d2/f0", "d3/f0"};
  } else {
    EXPECT_EQ(status, plainStatus);
    ASSERT_EQ(status, kExitFailed);
    expected = plain;
    for (int f = 0; f < 10; ++f) written.push_back("d0/f" + std::to_string(f));
    written.insert(written.end(), {"d0", "d1/f0", "d1/f1", "d1/f2", "d1/f3", "d1/f4"});
    for (const char* under : {"d2/f0", "d3/f0"}) {
      expected += Lines(std::string("s/") + under + " - t/" + under + "\n");
      written.push_back(under);
    }
  }
  if (interrupt) {
    for (const std::string& pair : written) expected += Lines("s/" + pair + " - t/" + pair + "\n");
  }
  EXPECT_EQ(output, expected);
  // Exactly those destinations took their source's list.
  std::vector<std::string> changed;
  for (const fake::Entry& entry : fs().entries) {
    if (entry.path.compare(0, 2, P("t/")) == 0 && entry.dacl[0] == 's') {
      changed.push_back(entry.path.substr(2));
    }
  }
  std::vector<std::string> expectChanged;
  for (const std::string& pair : written) expectChanged.push_back(P(pair));
  std::sort(changed.begin(), changed.end());
  std::sort(expectChanged.begin(), expectChanged.end());
  EXPECT_EQ(changed, expectChanged);
}

INSTANTIATE_TEST_SUITE_P(Stops, ParallelStop,
                         ::testing::Values(StopCase{"Failure", false}, StopCase{"Interrupt", true}),
                         [](const ::testing::TestParamInfo<StopCase>& row) {
                           return std::string(row.param.name);
                         });

// Many more directories than threads, listings refused and broken off, a
// large directory shared out: the plain walk's lines, on every run.
TEST_F(ParallelThreads, WideTreeWithFailingListingsGivesThePlainWalksLines) {
  const auto make = [this] {
    for (const std::string r : {"s", "t"}) {
      fs().AddDir(r, r);
      for (int d = 0; d < 600; ++d) {
        const std::string dir = r + "/d" + std::to_string(d);
        fs().AddDir(dir, r + "d");
        fs().AddFile(dir + "/a", r + "f");
        fs().AddDir(dir + "/e", r + "e");
        fs().AddFile(dir + "/e/b", r + "f");
      }
      fs().AddDir(r + "/big", r + "big");
      for (int f = 0; f < 700; ++f) fs().AddFile(r + "/big/k" + std::to_string(f), r + "k");
    }
    fs().findError[P("s/d17/*")] = ERROR_ACCESS_DENIED;
    fs().listingFailure[P("s/d300/e/*")] = {1, ERROR_ACCESS_DENIED};
    fs().listingFailure[P("s/big/*")] = {400, ERROR_ACCESS_DENIED};
    fs().writeError[P("t/d450/e/b")] = ERROR_ACCESS_DENIED;
  };
  for (const char* flags : {"-e", "-q"}) {
    fake::Reset();
    RunOptions = {0, 0, 0, 0, 1, 0, {}};
    fs().texts[ERROR_ACCESS_DENIED] = "Access denied.";
    make();
    const int plainStatus = Run({flags, "-d", "s", "t"});
    const std::string plain = Output();
    Recapture();
    for (const char* jobs : {"-j2", "-j8"}) {
      fake::Reset();
      RunOptions = {0, 0, 0, 0, 1, 0, {}};
      fs().texts[ERROR_ACCESS_DENIED] = "Access denied.";
      make();
      const int status = RunBounded({jobs, flags, "-d", "s", "t"});
      const std::string output = Output();
      Recapture();
      EXPECT_EQ(status, plainStatus) << jobs << " " << flags;
      if (std::string(flags) == "-e") {
        EXPECT_EQ(output, plain) << jobs;
      } else {
        // Without -e: the plain walk's lines (here, none but the failure)
        // come first; pairs under way print nothing under -q.
        EXPECT_EQ(output.compare(0, plain.size(), plain), 0) << jobs << "\n" << output;
        EXPECT_EQ(output.size(), plain.size()) << jobs << "\n" << output;
      }
    }
  }
}

}  // namespace
