// The walk's budget of held directories: over it, a level is let go and
// reopened when needed, and only if it is still the same directory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tests/posix/posix_support.h"

namespace {

using posix_test::Sh;

class LayerBudget : public posix_test::TempTree {};

// 1 when name's list can be read; the system's text for why not in *why.
int Readable(const std::string& name, std::string* why) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetEntrySecurityA(name.c_str(), INVALID_FILE_ATTRIBUTES, &descriptor)) {
    LocalFree(descriptor);
    return 1;
  }
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0, text, sizeof text,
                 nullptr);
  *why = text;
  return 0;
}

// In a child of its own: the limit it sets holds for the rest of a process.
// Exit codes: 0 all as expected; 10 + the step that was not. movedOnItsOwn:
// the levels below l2, held or let go, are moved away as well.
int WalkDeepUnderASmallLimit(const std::string& root, const std::string& chain,
                             bool movedOnItsOwn) {
  const struct rlimit limit = {48, 48};  // a budget of 16 held directories
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 9;
  const std::string t = root + "/t";
  SetWalkOperandsA((t + "/*").c_str(), (t + "/*").c_str());
  std::string why;
  // Deeper than the budget: the upper levels are let go on the way down,
  // and reopened (the same directories) for the next name in the chain.
  if (!Readable(t + chain + "/f", &why)) return 10;
  if (!Readable(t + chain + "/g", &why)) return 11;
  // One level further lets go of the chain above it once more.
  if (!Readable(t + chain + "/sub/h", &why)) return 12;
  // l2 is renamed away and another chain made in its place.
  const std::string rest = chain.substr(4);  // "l2/l3/.../l20", below l1
  const std::string above = rest.substr(0, rest.rfind('/'));  // "l2/.../l19"
  if (system(("cd " + t + "/l1 && touch " + above + "/f19 l2/g2 l2/g2old && mv l2 old && mkdir -p " +
              rest + " && touch " + rest + "/g l2/g2").c_str()) != 0) {
    return 13;
  }
  if (!movedOnItsOwn) {
    // The walk stands in the chain's deepest level, held, as it would in any
    // directory moved meanwhile: going back up, each level is reopened
    // through the ".." of the one below and is the very directory it was,
    // so f19 and g2old (only in the chain moved away) are read.
    if (!Readable(t + "/l1/" + above + "/f19", &why)) return 14;
    if (!Readable(t + "/l1/l2/g2old", &why)) return 15;
  } else {
    // l3, and all the held levels with it, moved on: the ".." of l3 is
    // now another directory, so the way down from the root is taken, and
    // there l2 is no longer the directory it was.
    if (system(("mv " + t + "/l1/old/l3 " + t + "/elsewhere").c_str()) != 0) return 15;
    if (Readable(t + "/l1/l2/g2", &why)) return 16;  // the other directory, never entered
    if (why != "Stale file handle") return 17;
  }
  SetWalkOperandsA(nullptr, nullptr);
  return 0;
}

TEST_F(LayerBudget, ALevelLetGoIsReopenedOnlyWhileItIsTheSame) {
  for (const bool movedOnItsOwn : {false, true}) {
    SCOPED_TRACE(movedOnItsOwn ? "levels below moved too" : "back up by \"..\"");
    std::string chain;
    for (int level = 1; level <= 20; ++level) chain += "/l" + std::to_string(level);
    Sh("rm -rf " + root + "/t && mkdir -p " + root + "/t" + chain + "/sub && touch " + root +
       "/t" + chain + "/f " + root + "/t" + chain + "/g " + root + "/t" + chain + "/sub/h");
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(WalkDeepUnderASmallLimit(root, chain, movedOnItsOwn));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
