// Names as long as the file system allows: a whole name has no limit below
// an operand (every call gets one component), an operand has the kernel's
// (4,095 bytes), a component the file system's (255).
#include <cstdio>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Sh;

// "l0000001" and so on: eight characters a level.
std::string Level(int i) {
  char name[16];
  snprintf(name, sizeof name, "l%07d", i);
  return name;
}

class ProgramLongNames : public posix_test::TempTree {
 protected:
  // A chain of levels below src and dst with a file at its foot; each
  // source level and the file carry an entry for nobody, the destination's
  // none. Made and read with one component a call (cd), as names past the
  // kernel's limit must be.
  void MakeChains(int levels) {
    levels_ = levels;
    std::string script = "set -e; for t in src dst; do cd " + root + "; mkdir -p $t; cd $t; i=1; " +
                         "while [ $i -le " + std::to_string(levels) + " ]; do " +
                         "n=$(printf l%07d $i); mkdir $n; " +
                         "[ $t = src ] && setfacl -m u:nobody:r,d:u:nobody:rx $n; cd -P $n; " +
                         "i=$((i+1)); done; touch f; [ $t = src ] && setfacl -m u:nobody:rw f; " +
                         "done; true";
    Sh(script);
  }

  // Every level's and the file's getfacl, from tree's top down.
  std::string ChainAcls(const std::string& tree) {
    const std::string out = root + "/" + tree + ".acls";
    Sh("set -e; cd " + root + "/" + tree + "; i=1; : > " + out + "; while [ $i -le " +
       std::to_string(levels_) + " ]; do n=$(printf l%07d $i); getfacl -cp $n >> " + out +
       "; cd -P $n; i=$((i+1)); done; getfacl -cp f >> " + out);
    FILE* file = fopen(out.c_str(), "r");
    std::string text;
    char block[4096];
    size_t got;
    while (file != nullptr && (got = fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    if (file != nullptr) fclose(file);
    return text;
  }

  // The plain walk's lines: the file at the foot, then each level from the
  // deepest up.
  std::string ExpectedLines() const {
    std::vector<std::string> dirs;
    std::string path;
    for (int i = 1; i <= levels_; ++i) {
      path += "/" + Level(i);
      dirs.push_back(path);
    }
    std::string lines = "src" + path + "/f - dst" + path + "/f\n";
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
      lines += "src" + *it + " - dst" + *it + "\n";
    }
    return lines;
  }

  int levels_ = 0;
};

// Full names of 2,700 bytes: every level paired, printed whole and copied,
// by the plain walk and by eight threads alike.
TEST_F(ProgramLongNames, ChainOf300LevelsIsCopiedWhole) {
  MakeChains(300);
  const std::string src = ChainAcls("src");
  ASSERT_NE(src.find("user:nobody:rw-"), std::string::npos);
  for (const char* threads : {"-j1", "-j8"}) {
    SCOPED_TRACE(threads);
    Sh("cd " + root + " && setfacl -R -b dst");
    ASSERT_NE(ChainAcls("dst"), src);
    const posix_test::ProcessResult result = Aclgraft({threads, "-d", "src/l*", "dst/l*"});
    EXPECT_EQ(result.status, 0) << result.out.substr(0, 400);
    EXPECT_EQ(result.out, ExpectedLines());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ChainAcls("dst"), src);
  }
}

// Past the kernel's limit for a name given to one call (4,095 bytes): no
// call is ever given one.
TEST_F(ProgramLongNames, ChainPastTheKernelsNameLimitIsCopiedWhole) {
  MakeChains(520);  // 4,680 bytes and the file
  const std::string src = ChainAcls("src");
  for (const char* threads : {"-j1", "-j8"}) {
    SCOPED_TRACE(threads);
    const posix_test::ProcessResult result = Aclgraft({threads, "-d", "-q", "src/l*", "dst/l*"});
    EXPECT_EQ(result.status, 0) << result.out.substr(0, 400);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ChainAcls("dst"), src);
  }
}

// An operand is given to the kernel as it is typed: 4,095 bytes are taken,
// one more is refused before anything is read.
TEST_F(ProgramLongNames, OperandOfTheKernelsLimitIsTakenOneMoreIsRefused) {
  MakeChains(454);  // "dst/" and 454 levels of nine: 4,090 bytes
  std::string dir = "dst";
  for (int i = 1; i <= 454; ++i) dir += "/" + Level(i);
  const std::string exact = dir + "/f" + std::string(4095 - dir.size() - 2, 'f');
  ASSERT_EQ(exact.size(), 4095u);
  Sh("cd -P " + root + "/" + dir.substr(0, 2001) + " && cd -P " + dir.substr(2002) + " && touch " +
     exact.substr(dir.size() + 1));
  const posix_test::ProcessResult taken = Aclgraft({"src/l0000001", exact});
  EXPECT_EQ(taken.status, 0);
  EXPECT_EQ(taken.out, "src/l0000001 - " + exact + "\n");
  const std::string over = exact + "g";
  const posix_test::ProcessResult refused = Aclgraft({"src/l0000001", over});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "The name \"" + over + "\" is longer than 4095 bytes\n");
}

// A component past the file system's 255 bytes is one failed pair, with the
// system's own text, on either side.
TEST_F(ProgramLongNames, ComponentOf256BytesIsTheSystemsRefusal) {
  Sh("cd " + root + " && mkdir src dst && touch src/a dst/a dst/ya");
  const std::string longest(255, 'x');
  Sh("cd " + root + " && touch src/" + longest + " dst/" + longest);
  const std::string over(256, 'y');
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"src/a", "dst/" + over}, "Error writing descriptor to dst/" + over + ": File name too long\n"},
      {{"src/" + over, "dst/a"}, "Error reading descriptor for src/" + over + ": File name too long\n"},
      {{"-e", "-q", "src/*", "dst/y*"},
       "Error writing descriptor to dst/y" + longest + ": File name too long\n"},
      {{"src/" + longest, "dst/" + longest},
       "src/" + longest + " - dst/" + longest + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const posix_test::ProcessResult result = Aclgraft(c.args);
    EXPECT_EQ(result.out.substr(0, 600), c.out.substr(0, 600));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.out.find("Error") == 0 ? 1 : 0);
  }
}

}  // namespace
