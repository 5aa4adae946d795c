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
// Exit codes: 0 all as expected; 10 + the step that was not.
int WalkDeepUnderASmallLimit(const std::string& root, const std::string& chain) {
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
  // A directory of the chain is renamed away and another made in its place.
  // The deepest level is still held, and the walk stands in it as it would
  // in any directory moved meanwhile; l2 itself was let go, and a name in
  // it must reopen it.
  if (system(("cd " + t + "/l1 && touch l2/g2 && mv l2 old && mkdir -p l2" + chain.substr(3) +
              " && touch l2" + chain.substr(3) + "/g l2/g2").c_str()) != 0) {
    return 13;
  }
  if (Readable(t + "/l1/l2/g2", &why)) return 14;  // the other directory, never entered
  if (why != "Stale file handle") return 15;
  SetWalkOperandsA(nullptr, nullptr);
  return 0;
}

TEST_F(LayerBudget, ALevelLetGoIsReopenedOnlyWhileItIsTheSame) {
  std::string chain;
  for (int level = 1; level <= 20; ++level) chain += "/l" + std::to_string(level);
  Sh("mkdir -p " + root + "/t" + chain + "/sub && touch " + root + "/t" + chain + "/f " + root +
     "/t" + chain + "/g " + root + "/t" + chain + "/sub/h");
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(WalkDeepUnderASmallLimit(root, chain));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
