// A long run on a terminal over the scripted platform: the summary's counts
// against the lines, the status line's timing on the scripted clock, its
// erasure before output and at the end, its width; and -x.
#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "driver/parallel_walk.h"
#include "tests/unit/walk_test.h"

namespace {

// The rows a terminal shows after text: a carriage return goes back to the
// row's start, later characters overwrite earlier ones; trailing blanks are
// not seen.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> rows(1);
  size_t column = 0;
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else {
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> rows = Screen(text);
  rows.pop_back();  // after the last line break
  return rows;
}

// A write that draws the status line: the old one blanked, the new one
// after the last carriage return.
bool IsDraw(const std::string& text) { return text.find("entries: ") != std::string::npos; }

std::string Drawn(const std::string& text) { return text.substr(text.rfind('\r') + 1); }

size_t Columns(const std::string& text) {
  size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

enum class Walk { kPlain, kInline, kThreads };

const char* WalkName(Walk walk) {
  return walk == Walk::kPlain ? "Plain" : walk == Walk::kInline ? "Inline" : "Threads";
}

class LongRunTest : public WalkTest {
 protected:
  int RunAs(Walk walk, std::vector<std::string> args) {
    if (walk == Walk::kPlain) return Run(args);
    if (walk == Walk::kThreads) {
      args.insert(args.begin(), "-j8");
      return Run(args);
    }
    InlineSchedule schedule;
    schedule.pick = [](size_t ready) { return ready - 1; };
    std::vector<const char*> argv = {"aclgraft", "-j4"};
    for (std::string& arg : args) {
      arg = fake::P(arg);
      argv.push_back(arg.c_str());
    }
    return RunAclgraft(static_cast<int>(argv.size()), argv.data(), &schedule);
  }

  // Each write moves the clock on by ms.
  void EachWriteTakes(ULONGLONG ms) {
    fs().beforeWrite = [ms](const std::string&) -> DWORD {
      std::lock_guard<std::recursive_mutex> lock(fake::ScriptLock());
      fake::Current().tick += ms;
      return 0;
    };
  }
};

// s onto t: files written, one equal, a link, entries -x can leave out.
void MakeTree(fake::Platform& fs) {
  for (const std::string r : {"s", "t"}) {
    fs.AddDir(r, r);
    fs.AddFile(r + "/a", r + "a");
    fs.AddFile(r + "/b", "same");
    fs.AddFile(r + "/c", r + "c");
    if (r == "s") {
      fs.AddLink(r + "/l", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK);
    } else {
      fs.AddFile(r + "/l", r + "l");
    }
    fs.AddFile(r + "/x.tmp", r + "x");
    fs.AddDir(r + "/sub", r + "sub");
    fs.AddFile(r + "/sub/y", r + "y");
    fs.AddFile(r + "/sub/z.tmp", r + "z");
    fs.AddDir(r + "/build", r + "build");
    fs.AddFile(r + "/build/w", r + "w");
  }
}

struct SummaryCase {
  const char* name;
  std::vector<std::string> args;
  bool failures;  // s/c cannot be read, t/sub/y cannot be written
  int status;
  const char* lines;
  const char* summary;
};

const SummaryCase kSummaryCases[] = {
    {"Copy", {"-d", "s", "t"}, false, kExitCopied,
     "s/a - t/a\ns/b - t/b\ns/c - t/c\ns/x.tmp - t/x.tmp\ns/sub/y - t/sub/y\n"
     "s/sub/z.tmp - t/sub/z.tmp\ns/sub - t/sub\ns/build/w - t/build/w\ns/build - t/build\n"
     "s - t\n",
     "Pairs: 9 written, 1 unchanged, 0 failed; entries passed over: 1; time: 0.0 s\n"},
    {"Quiet", {"-d", "-q", "s", "t"}, false, kExitCopied, "",
     "Pairs: 9 written, 1 unchanged, 0 failed; entries passed over: 1; time: 0.0 s\n"},
    {"DryRunExcluding", {"-n", "-x*.tmp", "-xb?ild", "-d", "s", "t"}, false, kExitDiffers,
     "s/a - t/a\ns/c - t/c\ns/sub/y - t/sub/y\ns/sub - t/sub\ns - t\n",
     "Pairs: 5 would change, 1 unchanged, 0 failed; entries passed over: 4; time: 0.0 s\n"},
    {"FailuresGoneOn", {"-d", "-e", "s", "t"}, true, kExitFailed,
     "s/a - t/a\ns/b - t/b\nError reading descriptor for s/c: Access denied.\n"
     "s/x.tmp - t/x.tmp\nError writing descriptor to t/sub/y: Access denied.\n"
     "s/sub/z.tmp - t/sub/z.tmp\ns/sub - t/sub\ns/build/w - t/build/w\ns/build - t/build\n"
     "s - t\n",
     "Pairs: 7 written, 1 unchanged, 2 failed; entries passed over: 1; time: 0.0 s\n"},
};

class SummaryTable : public LongRunTest,
                     public ::testing::WithParamInterface<std::tuple<SummaryCase, Walk>> {};

TEST_P(SummaryTable, CountsTheLinesOnATerminalAndNothingElsewhere) {
  const SummaryCase& row = std::get<0>(GetParam());
  const Walk walk = std::get<1>(GetParam());
  for (const bool terminal : {false, true}) {
    fake::Reset();
    fs().texts[ERROR_ACCESS_DENIED] = "Access denied.";
    MakeTree(fs());
    if (row.failures) {
      fs().readError[P("s/c")] = ERROR_ACCESS_DENIED;
      fs().writeError[P("t/sub/y")] = ERROR_ACCESS_DENIED;
    }
    fs().statusTerminal = terminal;
    fs().tick = 5000;
    EXPECT_EQ(RunAs(walk, row.args), row.status) << terminal;
    EXPECT_EQ(Output(), Lines(row.lines)) << terminal;
    Recapture();
    if (terminal) {
      EXPECT_EQ(fs().status, row.summary);
      EXPECT_EQ(LinesOf(fs().terminal), LinesOf(Lines(row.lines) + row.summary));
    } else {
      // Standard error is no terminal: not a call more per entry, and
      // nothing written there.
      EXPECT_EQ(fs().status, "");
      EXPECT_EQ(fs().clockReads, 0);
      EXPECT_EQ(fs().CallCount("GetStatusColumns"), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SummaryTable,
    ::testing::Combine(::testing::ValuesIn(kSummaryCases),
                       ::testing::Values(Walk::kPlain, Walk::kInline, Walk::kThreads)),
    [](const ::testing::TestParamInfo<std::tuple<SummaryCase, Walk>>& row) {
      return std::string(std::get<0>(row.param).name) + WalkName(std::get<1>(row.param));
    });

// A flat directory of 100 pairs, each taking 30 ms: no line in the first
// second, then one at most every 100 ms and at least every 160, each erased
// before the next line of output and at the end.
class StatusTiming : public LongRunTest, public ::testing::WithParamInterface<Walk> {};

TEST_P(StatusTiming, ShowsAfterASecondAtMostTenTimesASecondAndIsErased) {
  for (const bool quiet : {false, true}) {
    fake::Reset();
    std::string lines;
    for (const std::string r : {"s", "t"}) {
      fs().AddDir(r, r);
      for (int f = 0; f < 100; ++f) {
        const std::string name = "/f" + std::to_string(100 + f);
        fs().AddFile(r + name, r);
        if (r == "s") lines += "s" + name + " - t" + name + "\n";
      }
    }
    fs().statusTerminal = true;
    EachWriteTakes(30);
    std::vector<std::string> args = {"s/*", "t/*"};
    if (quiet) args.insert(args.begin(), "-q");
    EXPECT_EQ(RunAs(GetParam(), args), kExitCopied);
    EXPECT_EQ(Output(), quiet ? "" : Lines(lines));
    Recapture();
    std::vector<fake::Platform::StatusWrite> draws;
    for (const fake::Platform::StatusWrite& write : fs().statusWrites) {
      if (IsDraw(write.text)) {
        draws.push_back(write);
      } else if (write.text.back() != '\n') {
        EXPECT_EQ(write.text.find_first_not_of("\r "), std::string::npos) << write.text;
      }
    }
    // 3 s of pairs: the line from the first second on, ten times a second.
    ASSERT_GE(draws.size(), 15u) << fs().status;
    ASSERT_LE(draws.size(), 20u) << fs().status;
    EXPECT_GT(draws.front().tick, 1000u);
    EXPECT_LE(draws.front().tick, 1060u);
    for (size_t i = 1; i < draws.size(); ++i) {
      EXPECT_GE(draws[i].tick - draws[i - 1].tick, 100u) << i;
      EXPECT_LE(draws[i].tick - draws[i - 1].tick, 160u) << i;
    }
    // The directory the walk is in closes the line.
    const std::string last = Drawn(draws.back().text);
    const std::string where = " failed - " + P("s/");
    ASSERT_GT(last.size(), where.size());
    EXPECT_EQ(last.substr(last.size() - where.size()), where) << last;
    // Erased before each line and at the end: the screen holds the lines
    // and the summary, nothing of the status line.
    EXPECT_EQ(LinesOf(fs().terminal),
              LinesOf((quiet ? "" : Lines(lines)) +
                      "Pairs: 100 written, 0 unchanged, 0 failed; entries passed over: 0; "
                      "time: 3.0 s\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, StatusTiming, ::testing::Values(Walk::kPlain, Walk::kInline),
                         [](const ::testing::TestParamInfo<Walk>& row) {
                           return std::string(WalkName(row.param));
                         });

// The line fits the width, one column short (so the terminal does not wrap
// it), keeping the end of a long directory name and whole characters; a
// terminal that gives no width (a run in the background) gets no line.
TEST_F(LongRunTest, StatusLineFitsTheWidth) {
  std::string dir;
  for (int i = 0; i < 30; ++i) dir += "\xc3\xa9";  // é
  dir += "-end";
  for (const DWORD columns : {0u, 20u, 47u, 48u, 49u, 60u, 200u}) {
    fake::Reset();
    for (const std::string r : {"s", "t"}) {
      fs().AddDir(r, r);
      fs().AddDir(r + "/" + dir, r);
      for (int f = 0; f < 60; ++f) fs().AddFile(r + "/" + dir + "/f" + std::to_string(f), r);
    }
    fs().statusTerminal = true;
    fs().statusColumns = columns;
    EachWriteTakes(30);
    EXPECT_EQ(Run({"-d", "-q", "s", "t"}), kExitCopied);
    std::vector<std::string> draws;
    for (const fake::Platform::StatusWrite& write : fs().statusWrites) {
      if (IsDraw(write.text)) draws.push_back(Drawn(write.text));
    }
    if (columns == 0) {
      EXPECT_TRUE(draws.empty()) << fs().status;
      EXPECT_EQ(Screen(fs().terminal).front().rfind("Pairs: 62 written", 0), 0u);
      continue;
    }
    ASSERT_FALSE(draws.empty()) << columns;
    for (const std::string& draw : draws) {
      EXPECT_LE(Columns(draw), columns - 1) << draw;
      EXPECT_NE(static_cast<unsigned char>(draw.front()) & 0xC0, 0x80u) << draw;
      if (columns == 20) {
        EXPECT_EQ(Columns(draw), 19u) << draw;
      }
      if (columns == 60) {
        EXPECT_NE(draw.find(" - ..."), std::string::npos) << draw;
        EXPECT_EQ(draw.substr(draw.size() - 5), "-end" + P("/")) << draw;
      }
      if (columns == 200) {
        EXPECT_EQ(draw.substr(draw.find(" - ")), " - " + P("s/" + dir + "/")) << draw;
      }
    }
  }
}

// Entries the walk passes over are counted: a link, -x's, and one that the
// system's search matched only by its short name.
TEST_F(LongRunTest, SummaryCountsShortNameMatchesAsPassedOver) {
  for (const std::string r : {"s", "t"}) {
    fs().AddDir(r, r);
    fs().AddFile(r + "/abcdefgh.txt", r);
    fs().AddFile(r + "/averylongname.txt", r, "AVERYL~1.TXT");
  }
  fs().statusTerminal = true;
  EXPECT_EQ(Run({"s/????????.???", "t/????????.???"}), kExitCopied);
  EXPECT_EQ(Output(), Lines("s/abcdefgh.txt - t/abcdefgh.txt\n"));
  Recapture();
  EXPECT_EQ(fs().status,
            "Pairs: 1 written, 0 unchanged, 0 failed; entries passed over: 1; time: 0.0 s\n");
}

// Under -j a pair that takes long holds no line back: a thread without work
// draws it. The pair is held until a line shows (or for 10 s, and then the
// test fails); the scripted clock stands past the first second meanwhile.
TEST_F(LongRunTest, IdleThreadDrawsWhileAPairTakesLong) {
  for (const std::string r : {"s", "t"}) {
    fs().AddDir(r, r);
    for (const char* name : {"/f1", "/f2", "/f3"}) fs().AddFile(r + name, r);
  }
  fs().statusTerminal = true;
  bool shown = false;
  fs().beforeWrite = [&shown](const std::string& path) -> DWORD {
    if (path != P("t/f2")) return 0;
    {
      std::lock_guard<std::recursive_mutex> lock(fake::ScriptLock());
      fake::Current().tick = 5000;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!shown && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::recursive_mutex> lock(fake::ScriptLock());
      shown = fake::Current().status.find(" entries: ") != std::string::npos;
    }
    return 0;
  };
  EXPECT_EQ(Run({"-j2", "-q", "s/*", "t/*"}), kExitCopied);
  EXPECT_TRUE(shown) << fs().status;
  EXPECT_EQ(LinesOf(fs().terminal),
            LinesOf("Pairs: 3 written, 0 unchanged, 0 failed; entries passed over: 0; "
                    "time: 5.0 s\n"));
}

}  // namespace
