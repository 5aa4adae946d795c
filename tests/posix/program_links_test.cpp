#include <algorithm>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Acl;
using posix_test::Sh;

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines = posix_test::SplitLines(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Links planted in the destination by a user who may write there, and a
// link in the source that leads back above its own tree.
class ProgramLinks : public posix_test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    Sh("cd " + root +
       " && mkdir -p src/sys src/nest dst/nest outside"
       " && touch src/a src/sys/passwd src/file src/dangling src/nest/n dst/a dst/nest/n"
       " outside/passwd outside/file"
       " && setfacl -R -m u:nobody:rwx src && setfacl -m u:daemon:r outside/passwd outside/file"
       " && ln -s ../outside dst/sys && ln -s ../outside/file dst/file"
       " && ln -s ../nowhere dst/dangling && ln -s .. src/up && ln -s ../outside src/nest/out");
    outsideBefore = Acl(Path("outside")) + Acl(Path("outside/passwd")) + Acl(Path("outside/file"));
  }
  std::string OutsideNow() {
    return Acl(Path("outside")) + Acl(Path("outside/passwd")) + Acl(Path("outside/file"));
  }
  std::string outsideBefore;
};

TEST_F(ProgramLinks, NothingIsWrittenOntoOrThroughALink) {
  const posix_test::ProcessResult result = Aclgraft({"-d", "-e", "src/*", "dst/*"});
  EXPECT_EQ(result.status, 1);
  const std::string refused = ": Too many levels of symbolic links";
  EXPECT_EQ(SortedLines(result.out),
            (std::vector<std::string>{"Error writing descriptor to dst/dangling" + refused,
                                      "Error writing descriptor to dst/file" + refused,
                                      "Error writing descriptor to dst/sys" + refused,
                                      "src/a - dst/a", "src/nest - dst/nest",
                                      "src/nest/n - dst/nest/n"}));
  EXPECT_EQ(OutsideNow(), outsideBefore);
  EXPECT_EQ(Acl(Path("dst/a")), Acl(Path("src/a")));
  EXPECT_EQ(Acl(Path("dst/nest/n")), Acl(Path("src/nest/n")));
}

TEST_F(ProgramLinks, LinkStopsTheWalkWithoutContinue) {
  const posix_test::ProcessResult result = Aclgraft({"-d", "-q", "src/sys", "dst/sys"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Error writing descriptor to dst/sys: Too many levels of symbolic links\n");
  EXPECT_EQ(OutsideNow(), outsideBefore);
}

TEST_F(ProgramLinks, LinksInTheTypedDirectoryPartAreFollowed) {
  Sh("cd " + root + " && ln -s dst typed");
  const posix_test::ProcessResult result = Aclgraft({"-q", "src/a", "typed/a"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(Acl(Path("dst/a")), Acl(Path("src/a")));
}

}  // namespace
