/*
 * Checks how the program treats symbolic links in a real tree. A link met as the last part of a
 * destination is refused with an error, one in the source is passed over without a line, and links
 * in the directory part of an operand, or before a trailing slash, are followed. The tests compare
 * the printed lines with getfacl's view of the files, including those outside dst that the planted
 * links point to.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Acl;
using posix_test::Sh;

// Sorting frees the comparison from the order in which the walk visits its entries.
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
    // The names under src meet links of the same name in dst: sys leads to a directory, file to a
    // file and dangling to nothing. The files outside carry an entry for daemon while src's lists
    // name nobody, so a list written through a link would change what getfacl prints.
    Sh("cd " + root +
       " && mkdir -p src/sys src/nest dst/nest outside"
       " && touch src/a src/sys/passwd src/file src/dangling src/nest/n dst/a dst/nest/n"
       " outside/passwd outside/file"
       " && setfacl -R -m u:nobody:rwx src && setfacl -m u:daemon:r outside/passwd outside/file"
       " && ln -s ../outside dst/sys && ln -s ../outside/file dst/file"
       " && ln -s ../nowhere dst/dangling && ln -s .. src/up && ln -s ../outside src/nest/out");
    outsideBefore = Acl(Path("outside")) + Acl(Path("outside/passwd")) + Acl(Path("outside/file"));
  }
  // Has to read the same three paths in the same order as SetUp did, because the joined texts are
  // compared whole.
  std::string OutsideNow() {
    return Acl(Path("outside")) + Acl(Path("outside/passwd")) + Acl(Path("outside/file"));
  }
  std::string outsideBefore;
};

TEST_F(ProgramLinks, NothingIsWrittenOntoOrThroughALink) {
  const posix_test::ProcessResult result = Aclgraft({"-d", "-e", "src/*", "dst/*"});
  EXPECT_EQ(result.status, 1);
  const std::string refused = ": Too many levels of symbolic links";
  // src/up and src/nest/out have no line, being links in the source. Nor has src/sys/passwd: once
  // dst/sys is refused, nothing below it is reported. dst/dangling gives the link error rather
  // than "No such file", so its missing target was not what stopped it.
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
  // The one line names dst/sys and not dst/sys/passwd, so the link was refused before anything was
  // written beneath it.
  EXPECT_EQ(result.out, "Error writing descriptor to dst/sys: Too many levels of symbolic links\n");
  EXPECT_EQ(OutsideNow(), outsideBefore);
}

TEST_F(ProgramLinks, LinksInTheTypedDirectoryPartAreFollowed) {
  Sh("cd " + root + " && ln -s dst typed");
  // The link is in the directory part and the last part, a, is a real file, so the write lands on
  // dst/a.
  const posix_test::ProcessResult result = Aclgraft({"-q", "src/a", "typed/a"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(Acl(Path("dst/a")), Acl(Path("src/a")));
}

}  // namespace

namespace {

// A trailing '/' asks for the directory a link leads to, as everywhere in
// path resolution: the operand is the user's choice, links and all.
struct TrailingSlashCase {
  // Becomes part of the gtest name, so it is limited to letters, digits and underscores.
  const char* name;
  const char* from;
  const char* to;
};

class ProgramTrailingSlash : public posix_test::TempTree,
                             public ::testing::WithParamInterface<TrailingSlashCase> {};

TEST_P(ProgramTrailingSlash, NamesTheDirectoryTheLinkLeadsTo) {
  Sh("cd " + root + " && mkdir -p src/d dst/d && touch src/f dst/f src/d/g dst/d/g"
     " && setfacl -R -m u:nobody:rwx src && setfacl -d -m u:daemon:r src src/d"
     " && ln -s src srclink && ln -s dst dstlink");
  const posix_test::ProcessResult result = Aclgraft({"-d", "-q", GetParam().from, GetParam().to});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "");
  // The empty name compares the two top directories themselves, default lists included. The real
  // names are read here, not the links.
  for (const char* name : {"", "/f", "/d", "/d/g"}) {
    EXPECT_EQ(Acl(Path(std::string("dst") + name)), Acl(Path(std::string("src") + name))) << name;
  }
}

// "srclink//" shows that a doubled slash counts like a single one.
INSTANTIATE_TEST_SUITE_P(
    Operands, ProgramTrailingSlash,
    ::testing::Values(TrailingSlashCase{"SourceLink", "srclink/", "dst/"},
                      TrailingSlashCase{"DestinationLink", "src/", "dstlink/"},
                      TrailingSlashCase{"BothLinks", "srclink//", "dstlink/"}),
    [](const ::testing::TestParamInfo<TrailingSlashCase>& row) {
      return std::string(row.param.name);
    });

// Without the slash the link itself is the entry: passed over in the
// source, refused in the destination.
TEST_F(ProgramLinks, LinkOperandWithoutSlashIsTheLink) {
  Sh("cd " + root + " && ln -s src srclink");
  // Without -q a copied pair would print a line, so empty output with status 0 means the link was
  // passed over.
  const posix_test::ProcessResult source = Aclgraft({"-d", "srclink", "dst"});
  EXPECT_EQ(source.status, 0);
  EXPECT_EQ(source.out, "");
  const posix_test::ProcessResult destination = Aclgraft({"src/a", "dst/sys"});
  EXPECT_EQ(destination.status, 1);
}

}  // namespace
