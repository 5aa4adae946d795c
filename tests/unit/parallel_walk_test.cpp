// The -j walk over the scripted platform, without threads: the order in
// which the ready tasks run is the test's (oldest first, newest first,
// seeded shuffles), and every order must give what the plain walk gives.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "driver/parallel_walk.h"
#include "tests/unit/walk_test.h"

namespace {

struct Order {
  const char* name;
  int seed;  // 0: oldest first; -1: newest first; else a shuffle's seed
};

const Order kOrders[] = {{"OldestFirst", 0}, {"NewestFirst", -1}, {"Shuffled1", 1},
                         {"Shuffled2", 2},   {"Shuffled3", 3},    {"Shuffled4", 4}};

class ParallelWalkTest : public WalkTest, public ::testing::WithParamInterface<Order> {
 protected:
  void SetUp() override {
    WalkTest::SetUp();
    MakeTree();
  }

  // s and t alike: directories three deep, a directory larger than a
  // chunk, files everywhere.
  void MakeTree() {
    for (const std::string r : {"s", "t"}) {
      fs().AddDir(r, r);
      for (int d = 0; d < 4; ++d) {
        const std::string dir = r + "/d" + std::to_string(d);
        fs().AddFile(r + "/f" + std::to_string(d), r + "f");
        fs().AddDir(dir, r + "d");
        for (int e = 0; e < 3; ++e) {
          const std::string sub = dir + "/e" + std::to_string(e);
          fs().AddFile(dir + "/g" + std::to_string(e), r + "g");
          fs().AddDir(sub, r + "e");
          for (int f = 0; f < 4; ++f) fs().AddFile(sub + "/h" + std::to_string(f), r + "h");
        }
      }
      fs().AddDir(r + "/big", r + "big");
      for (int f = 0; f < 300; ++f) fs().AddFile(r + "/big/k" + std::to_string(f), r + "k");
    }
  }

  // The plain walk's output, status and every pair's place in its order of
  // writes, on a fresh copy of the tree; setup plants the same things the
  // run under test gets.
  template <typename Setup>
  void RunPlain(const std::vector<std::string>& args, Setup setup) {
    Fresh();
    setup();
    plainStatus = Run(args);
    plainOutput = Output();
    plainDacls.clear();
    for (const fake::Entry& entry : fs().entries) plainDacls[entry.path] = entry.dacl;
    plainWrites.clear();
    for (const std::string& path : Replaced()) plainWrites[path] = plainWrites.size();
    Recapture();  // for the run under test
    Fresh();
    setup();
  }

  // The tree as new, with the platform's texts kept.
  void Fresh() {
    const std::map<DWORD, std::string> texts = fs().texts;
    fake::Reset();
    fs().texts = texts;
    MakeTree();
  }

  int RunParallel(std::vector<std::string> args) {
    const Order& order = GetParam();
    std::mt19937 random(static_cast<unsigned>(order.seed));
    InlineSchedule schedule;
    schedule.pick = [&](size_t ready) -> size_t {
      if (order.seed == 0) return 0;
      if (order.seed < 0) return ready - 1;
      return std::uniform_int_distribution<size_t>(0, ready - 1)(random);
    };
    std::vector<const char*> argv = {"aclgraft", "-j4"};
    for (std::string& arg : args) {
      arg = fake::P(arg);
      argv.push_back(arg.c_str());
    }
    return RunAclgraft(static_cast<int>(argv.size()), argv.data(), &schedule);
  }

  // The entries whose DACL the run replaced, in the order it did.
  std::vector<std::string> Replaced() const {
    std::vector<std::string> paths;
    for (const std::string& call : fake::Current().calls) {
      if (call.rfind("DACL replaced ", 0) == 0) paths.push_back(call.substr(14));
    }
    return paths;
  }

  int plainStatus = 0;
  std::string plainOutput;
  std::map<std::string, std::string> plainDacls;
  std::map<std::string, size_t> plainWrites;  // each pair's place in the plain walk's writes
};

TEST_P(ParallelWalkTest, SameLinesAndListsAsThePlainWalk) {
  RunPlain({"-d", "s", "t"}, [] {});
  EXPECT_EQ(RunParallel({"-d", "s", "t"}), plainStatus);
  EXPECT_EQ(Output(), plainOutput);
  for (const fake::Entry& entry : fs().entries) {
    EXPECT_EQ(entry.dacl, plainDacls[entry.path]) << entry.path;
  }
}

TEST_P(ParallelWalkTest, EveryDirectoryIsWrittenAfterAllBelowIt) {
  EXPECT_EQ(RunParallel({"-d", "-q", "s", "t"}), kExitCopied);
  const std::vector<std::string> replaced = Replaced();
  ASSERT_EQ(replaced.size(), fs().entries.size() / 2);
  for (size_t i = 0; i < replaced.size(); ++i) {
    for (size_t j = i + 1; j < replaced.size(); ++j) {
      EXPECT_NE(replaced[j].rfind(replaced[i] + ACLGRAFT_SEP, 0), 0u)
          << replaced[j] << " was written after " << replaced[i];
    }
  }
}

// Failures of every kind under -e: the same lines, in the same order.
TEST_P(ParallelWalkTest, FailuresUnderContinueGiveTheSameLines) {
  const auto plant = [this] {
    fs().readError[P("s/d1/e0/h2")] = ERROR_ACCESS_DENIED;
    fs().writeError[P("t/big/k150")] = ERROR_ACCESS_DENIED;
    fs().Remove("t/d2/g1");
    fs().Remove("t/d3/e2");  // a directory whose destination is missing
    fs().Remove("t/d0/e1/h0");
    fs().AddLink("t/d0/e1/h0", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK);
    fs().findError[P("s/d3/e1/*")] = ERROR_ACCESS_DENIED;
  };
  RunPlain({"-d", "-e", "s", "t"}, plant);
  ASSERT_EQ(plainStatus, kExitFailed);
  EXPECT_EQ(RunParallel({"-d", "-e", "s", "t"}), kExitFailed);
  EXPECT_EQ(Output(), plainOutput);
}

// Without -e the first failure stops the walk: no pair starts after it (in
// time) that comes after it (in the walk's order); the lines begin with all
// that the plain walk prints, and then list the pairs that were under way.
TEST_P(ParallelWalkTest, FailureStopsEveryPairAfterIt) {
  // The order of the plain walk's writes, run in full.
  RunPlain({"-d", "-e", "-q", "s", "t"}, [] {});
  const std::map<std::string, size_t> place = plainWrites;
  Output();
  Recapture();
  const std::string failing = P("t/d1/e2/h1");
  const auto plant = [this, &failing] { fs().writeError[failing] = ERROR_ACCESS_DENIED; };
  RunPlain({"-d", "s", "t"}, plant);
  EXPECT_EQ(RunParallel({"-d", "s", "t"}), kExitFailed);
  const std::string output = Output();
  EXPECT_EQ(output.compare(0, plainOutput.size(), plainOutput), 0) << output;
  // Every write attempted after the failing one, by the log, lies before it
  // in the walk's order.
  const std::vector<std::string>& calls = fs().calls;
  const auto failed = std::find(calls.begin(), calls.end(), "SetEntrySecurityA " + failing);
  ASSERT_NE(failed, calls.end());
  for (auto it = failed + 1; it != calls.end(); ++it) {
    if (it->rfind("SetEntrySecurityA ", 0) != 0) continue;
    EXPECT_LT(place.at(it->substr(18)), place.at(failing)) << *it << " started after the failure";
  }
}

// An interrupt that comes with the nth write: that pair finishes, no other
// starts, and every pair written is listed.
TEST_P(ParallelWalkTest, InterruptEndsTheWalk) {
  fs().interruptAtWrite = 40;
  EXPECT_EQ(RunParallel({"-d", "-e", "s", "t"}), kExitInterrupted + 2);
  EXPECT_EQ(fs().CallCount("SetEntrySecurityA"), 40);
  const std::string output = Output();
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 40) << output;
  EXPECT_EQ(fs().openSearches, 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, ParallelWalkTest, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<Order>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
