/*
 * Runs commands as child processes, collects their exit status and output, and builds the other
 * test helpers on that: shell set-up, reading ACLs and running the program under test. Output goes
 * to temporary files rather than pipes, so a child can write any amount while the parent just
 * waits for it to end. TempTree's SetUp must succeed before root, Path or Aclgraft mean anything.
 */
#include "tests/posix/posix_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace posix_test {
namespace {

// End of file and a read error both end the loop, so an error yields the text gathered so far.
std::string ReadAll(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
  return text;
}

// A copy of the program in a directory every user may enter: the build tree
// may lie where an unprivileged user cannot reach it.
const std::string& UnprivilegedExecutable() {
  static std::string path;
  if (path.empty()) {
    char dir[] = "/tmp/aclgraft-bin-XXXXXX";
    if (mkdtemp(dir) == nullptr) return path;
    // mkdtemp makes the directory with mode 0700, which would keep nobody out.
    chmod(dir, 0755);
    path = std::string(dir) + "/aclgraft";
    const ProcessResult copy = RunProcess({"cp", ACLGRAFT_EXE, path});
    EXPECT_EQ(copy.status, 0) << copy.err;
    chmod(path.c_str(), 0755);
    // atexit takes a plain function pointer, so the lambda cannot capture dir; it reaches a static
    // instead. Being constructed before the handler is registered, the string is destroyed after
    // the handler has run.
    static const std::string removeDir = dir;
    atexit([] { RunProcess({"rm", "-rf", removeDir}); });
  }
  return path;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd) {
  char outName[] = "/tmp/aclgraft-out-XXXXXX";
  char errName[] = "/tmp/aclgraft-err-XXXXXX";
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  unlink(outName);
  unlink(errName);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when execvp fails. _exit skips the atexit handlers the child inherited, one of which
    // would delete the program copy the parent still uses.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProcessResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Parent and child share one file offset: after the child writes 5 bytes it stands at 5, and
  // reading from there would find nothing.
  lseek(outFd, 0, SEEK_SET);
  lseek(errFd, 0, SEEK_SET);
  result.out = ReadAll(outFd);
  result.err = ReadAll(errFd);
  close(outFd);
  close(errFd);
  return result;
}

std::vector<std::string> AsNobody(const std::vector<std::string>& argv) {
  // The closing "--" keeps setpriv from taking the program's own options as its own.
  std::vector<std::string> full = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                   "--clear-groups", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

// ASSERT_EQ returns from this function alone. A failure in a fixture's SetUp keeps the test body
// from running, but one inside a body is recorded and the body goes on.
void Sh(const std::string& command) {
  const ProcessResult result = RunProcess({"sh", "-ec", command});
  ASSERT_EQ(result.status, 0) << command << "\n" << result.out << result.err;
}

// Blank lines count and a final line break adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();  // a last line cut short
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Acl(const std::string& path) {
  const ProcessResult result = RunProcess({"getfacl", "-p", "-n", "--omit-header", path});
  EXPECT_EQ(result.status, 0) << path << ": " << result.err;
  return result.out;
}

void TempTree::SetUp() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/aclgraft-test-XXXXXX";
  char* name = &pattern[0];
  ASSERT_NE(mkdtemp(name), nullptr);
  // Set after mkdtemp has succeeded, so an empty root tells TearDown there is nothing to remove.
  root = name;
  chmod(name, 0755);  // so that an unprivileged run can reach the tree
  // Children inherit this, so touch makes files 644 and mkdir directories 755 whatever umask the
  // tests were started with.
  umask(022);
}

void TempTree::TearDown() {
  if (!root.empty()) RunProcess({"rm", "-rf", root});
}

ProcessResult TempTree::Aclgraft(const std::vector<std::string>& args, bool unprivileged) const {
  std::vector<std::string> argv = {unprivileged ? UnprivilegedExecutable() : ACLGRAFT_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(unprivileged ? AsNobody(argv) : argv, root);
}

}  // namespace posix_test
