// What the -j walk holds and hands out stays bounded where a user would see
// it otherwise: after a stop the listing ends within a batch and the summary
// counts only the pairs that went out; a walk whose first pair takes long
// comes back to it once it holds its share of entries, instead of listing
// on far ahead. Real threads are made exact by the script's hooks.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "driver/parallel_walk.h"
#include "tests/unit/walk_test.h"

namespace {

// The walk's own bounds, as driver/parallel_walk.cpp sets them.
constexpr int kBatchEntries = 128;
constexpr size_t kMostHeldPerThread = 8192;

// A moment one thread waits for and another brings about.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // false when it stayed shut for 10 s: the test fails instead of hanging.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The summary line: "Pairs: W written, U unchanged, F failed; entries passed over: P; ...".
struct Summary {
  unsigned long long written = 0, unchanged = 0, failed = 0, passedOver = 0;
};

bool ParseSummary(const std::string& status, Summary* out) {
  const size_t at = status.rfind("Pairs: ");
  return at != std::string::npos &&
         sscanf(status.c_str() + at,
                "Pairs: %llu written, %llu unchanged, %llu failed; entries passed over: %llu",
                &out->written, &out->unchanged, &out->failed, &out->passedOver) == 4;
}

size_t CountLines(const std::string& text, const std::string& prefix = "") {
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (text.compare(at, prefix.size(), prefix) == 0) ++count;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return count;
}

class ParallelBounds : public WalkTest {
 protected:
  // "aclgraft -jN args..." on threads threads, or with threads 0 on the
  // inline schedule (newest first); a run that does not end fails.
  int RunWalk(int threads, std::vector<std::string> args) {
    args.insert(args.begin(), "-j" + std::to_string(threads == 0 ? 4 : threads));
    std::vector<const char*> argv = {"aclgraft"};
    for (std::string& arg : args) {
      arg = P(arg);
      argv.push_back(arg.c_str());
    }
    InlineSchedule schedule;
    schedule.pick = [](size_t ready) { return ready - 1; };
    const InlineSchedule* inlined = threads == 0 ? &schedule : nullptr;
    return WithinAMinute(
        [&] { return RunAclgraft(static_cast<int>(argv.size()), argv.data(), inlined); });
  }
};

// A stop early in a flat directory of 3000 entries, files and links (which
// are passed over, and counted so) in turn. The stop comes at the listing
// thread's kStopAt-th look for an interrupt, that is as it is about to list
// its entry kStopAt - 1, past the first batch handed out:
// - an interrupt, then and there;
// - the first pair's write failing (without -e): that write waits for the
//   listing thread to be there, and the listing thread is held there until
//   the writing thread has taken in its failure.
struct StopCase {
  const char* name;
  int threads;  // 0: the inline schedule
  bool failure;
};

void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }

const StopCase kStopCases[] = {
    {"InterruptInline", 0, false},
    {"InterruptTwoThreads", 2, false},
    {"FailureTwoThreads", 2, true},
    {"FailureFourThreads", 4, true},
};

constexpr int kFlatPairs = 1500;
constexpr int kStopAt = 300;

class StopInFlatDirectory : public ParallelBounds,
                            public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    ParallelBounds::SetUp();
    for (const std::string r : {"s", "t"}) fs().AddDir(r, r);
    char name[16];
    for (int i = 0; i < kFlatPairs; ++i) {
      snprintf(name, sizeof name, "%04d", i);
      fs().AddFile(std::string("s/f") + name, "s");
      fs().AddLink(std::string("s/l") + name, FILE_ATTRIBUTE_REPARSE_POINT,
                   IO_REPARSE_TAG_SYMLINK);
      fs().AddFile(std::string("t/f") + name, "t");
    }
    fs().statusTerminal = true;  // for the summary; the clock stands, so no status line
    const StopCase& row = GetParam();
    if (row.failure) fs().writeError[P("t/f0000")] = ERROR_ACCESS_DENIED;
    fs().beforeWrite = [this, row](const std::string& path) -> DWORD {
      if (path == P("t/f0000")) {
        if (row.failure) listingThere_.Wait();
        std::lock_guard<std::mutex> lock(mutex_);
        failingThread_ = std::this_thread::get_id();
        failing_ = true;
      }
      return 0;
    };
    fs().atInterruptCheck = [this, row] {
      const std::thread::id self = std::this_thread::get_id();
      bool hold = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Its look after the failing write comes once the failure is in.
        if (failing_ && self == failingThread_) takenIn_.Open();
        // Only the listing thread looks this often before the stop: the
        // others look once a pair, and once in a while when idle.
        if (++checks_[self] != kStopAt || stopped_) return;
        stopped_ = true;
        hold = row.failure;
      }
      if (!hold) {
        std::lock_guard<std::recursive_mutex> lock(fake::ScriptLock());
        fake::Current().interruptNow = 2;
        return;
      }
      listingThere_.Open();
      heldListing_ = takenIn_.Wait();
    };
  }

  std::mutex mutex_;
  std::map<std::thread::id, int> checks_;
  bool stopped_ = false;
  bool failing_ = false;
  std::thread::id failingThread_;
  Gate listingThere_;
  Gate takenIn_;
  bool heldListing_ = false;
};

// The summary's counts are those of the lines printed: a pair that never
// started is no "unchanged" pair.
TEST_P(StopInFlatDirectory, SummaryCountsOnlyThePairsPrinted) {
  const StopCase& row = GetParam();
  const int status = RunWalk(row.threads, {"s/*", "t/*"});
  EXPECT_EQ(status, row.failure ? kExitFailed : kExitInterrupted + 2);
  const std::string output = Output();
  Summary summary;
  ASSERT_TRUE(ParseSummary(fs().status, &summary)) << fs().status;
  EXPECT_EQ(summary.written + summary.unchanged + summary.failed, CountLines(output))
      << fs().status << output;
  EXPECT_EQ(summary.failed, CountLines(output, "Error"));
  EXPECT_EQ(summary.written, static_cast<unsigned long long>(fs().CallCount("DACL replaced ")));
  if (row.failure) {
    EXPECT_TRUE(heldListing_);
    // The failure is the plain walk's first line; nothing else was under way.
    EXPECT_EQ(output, Lines("Error writing descriptor to t/f0000: Access denied.\n"));
    EXPECT_EQ(summary.failed, 1u);
  }
}

// The listing ends with the walk: after the stop it hands out a batch at
// most (one per thread), not the directory's rest. Its links, passed over,
// tell how far it got.
TEST_P(StopInFlatDirectory, ListingEndsWithinABatchOfTheStop) {
  const StopCase& row = GetParam();
  RunWalk(row.threads, {"s/*", "t/*"});
  Output();
  Summary summary;
  ASSERT_TRUE(ParseSummary(fs().status, &summary)) << fs().status;
  const int threads = row.threads == 0 ? 1 : row.threads;
  const unsigned long long listed = kStopAt - 1 + kBatchEntries + threads;
  EXPECT_LE(summary.passedOver, (listed + 1) / 2) << "links listed of " << kFlatPairs;
  EXPECT_GE(summary.passedOver, static_cast<unsigned long long>((kStopAt - 1) / 2));
}

INSTANTIATE_TEST_SUITE_P(Stops, StopInFlatDirectory, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& row) {
                           return std::string(row.param.name);
                         });

// s/a comes first: its first pair a/f0, then the directory a/x (one file,
// g). s/b after it holds 16 directories of 1280 files each, more than two
// threads' share of entries in all. b's files cannot be read: each such
// pair costs the script next to nothing, where a read that goes through
// searches every entry.
constexpr int kHeadDirs = 16;
constexpr int kHeadDirFiles = 1280;

class SlowHead : public ParallelBounds {
 protected:
  void MakeTree() {
    for (const std::string r : {"s", "t"}) {
      fs().AddDir(r, r);
      fs().AddDir(r + "/a", r + "a");
      fs().AddFile(r + "/a/f0", r + "f");
      fs().AddDir(r + "/a/x", r + "x");
      fs().AddFile(r + "/a/x/g", r + "g");
      fs().AddDir(r + "/b", r + "b");
      char dir[16];
      for (int d = 0; d < kHeadDirs; ++d) {
        snprintf(dir, sizeof dir, "/b/d%02d", d);
        fs().AddDir(r + dir, r + "d");
      }
    }
    char name[32];
    for (int d = 0; d < kHeadDirs; ++d) {
      for (int f = 0; f < kHeadDirFiles; ++f) {
        snprintf(name, sizeof name, "s/b/d%02d/f%04d", d, f);
        fs().AddFile(name, "s");
        fs().readError[P(name)] = ERROR_ACCESS_DENIED;
      }
    }
  }
};

// Two threads; the first pair in the walk's order, a/f0, is held until the
// other thread writes a/x/g, the head's next work. That thread does b's
// directories one after another, and nothing it lists can go out before
// a/f0 does: once the entries held so are more than two threads' share, it
// takes the task first in the walk's order, a/x, and not b's rest. Then the
// run ends with the plain walk's lines.
TEST_F(SlowHead, OtherThreadComesBackToTheHeadOnceItHoldsItsShare) {
  MakeTree();
  const int plainStatus = Run({"-e", "-d", "s", "t"});
  const std::string plain = Output();
  Recapture();
  ASSERT_EQ(plainStatus, kExitFailed);

  const std::map<DWORD, std::string> texts = fs().texts;
  fake::Reset();
  fs().texts = texts;
  MakeTree();
  Gate headHeld;
  Gate headReached;
  bool released = false;
  fs().beforeWrite = [&](const std::string& path) -> DWORD {
    if (path == P("t/a/f0")) {
      headHeld.Open();
      released = headReached.Wait();
    } else if (path == P("t/a/x/g")) {
      headReached.Open();
    } else if (path.compare(0, 4, P("t/b/")) == 0 && !headHeld.IsOpen()) {
      // b's first directory pair waits for the head to be held: from there
      // on the other thread runs alone.
      headHeld.Wait();
    }
    return 0;
  };
  const int status = RunWalk(2, {"-e", "-d", "s", "t"});
  fs().beforeWrite = nullptr;
  EXPECT_TRUE(released);
  EXPECT_EQ(status, plainStatus);
  EXPECT_EQ(Output(), plain);
  // b's pairs started before a/x was listed: those of the directories done
  // until the share was passed, the one under way then included.
  const std::string headListed = "FindFirstEntryA " + P("s/a/x/*");
  const std::string bRead = "GetEntrySecurityA " + P("s/b/");
  size_t aheadOfHead = 0;
  bool listedHead = false;
  for (const std::string& call : fs().calls) {
    if (call == headListed) {
      listedHead = true;
      break;
    }
    if (call.compare(0, bRead.size(), bRead) == 0) ++aheadOfHead;
  }
  ASSERT_TRUE(listedHead);
  EXPECT_LE(aheadOfHead, kMostHeldPerThread * 2 + kHeadDirFiles)
      << "of " << kHeadDirs * kHeadDirFiles << " listed ahead of the head";
}

}  // namespace
