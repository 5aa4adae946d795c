/*
 * Checks how FileSecurity copies an access control list from one path to another, with getfacl as
 * the independent judge. A test builds src and dst in a temporary tree, calls Read on the source
 * and then Write on the destination with the same object, which carries the list between the
 * calls. Write's second argument picks writing (0) or comparing (1), and changed tells whether the
 * destination's list differed. Both calls give 1 on success; a refused Write gives 0 and leaves
 * its reason in GetLastError.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "security/file_security.h"
#include "tests/posix/posix_support.h"

namespace {

using posix_test::Acl;
using posix_test::Sh;

// The blank line that ends getfacl's output does not start with "default:" and so is kept, which
// lets a directory's filtered list equal a plain file's unfiltered one.
std::string AccessLines(const std::string& acl) {
  std::string out;
  for (const std::string& line : posix_test::SplitLines(acl)) {
    if (line.rfind("default:", 0) != 0) out += line + "\n";
  }
  return out;
}

struct CopyCase {
  const char* name;
  const char* setup;   // run in the tree's root; makes src and dst
  bool accessOnly;     // dst ends with src's access ACL alone
};

// In setfacl, -d turns the -m entries after it into default ones: "-m u:nobody:rx -d -m
// u:nobody:rwx" gives nobody rx in the access list and rwx in the default list. Between them the
// rows make dst gain entries, lose named ones, and replace or drop a default list.
const CopyCase kCopies[] = {
    {"extended_file_onto_plain_file",
     "touch src dst && chmod 600 dst && setfacl -m u:nobody:rw,g:nogroup:r,m::rw,o::- src", false},
    {"minimal_file_onto_extended_file",
     "touch src dst && chmod 640 src && setfacl -m u:nobody:rwx,m::rwx dst", false},
    {"directory_with_default_onto_directory_with_another",
     "mkdir src dst && setfacl -m u:nobody:rx -d -m u:nobody:rwx,g::r src"
     " && setfacl -m g:nogroup:rwx dst && setfacl -d -m u:daemon:r dst",
     false},
    {"directory_without_default_onto_directory_with_one",
     "mkdir src dst && setfacl -m u:nobody:r src && setfacl -d -m u:daemon:r dst", false},
    {"file_onto_directory_with_default",
     "touch src && mkdir dst && setfacl -m u:nobody:r src && setfacl -d -m u:daemon:r dst",
     false},
    {"directory_with_default_onto_file",
     "mkdir src && touch dst && setfacl -m u:nobody:rx -d -m u:nobody:rwx src", true},
};

class LayerHolder : public posix_test::TempTree {};

class LayerCopy : public posix_test::TempTree, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(LayerCopy, DestinationListBecomesTheSources) {
  Sh("cd " + root + " && " + GetParam().setup);
  // Lists that were equal from the start would let the test pass without a write.
  ASSERT_NE(Acl(Path("src")), Acl(Path("dst")));
  FileSecurity security;
  int changed = 0;
  ASSERT_EQ(security.Read(Path("src").c_str()), 1) << GetLastError();
  ASSERT_EQ(security.Write(Path("dst").c_str(), 0, &changed), 1) << GetLastError();
  const std::string want = Acl(Path("src"));
  // A plain file cannot hold a default list, so in the last row src's access part is what arrives.
  EXPECT_EQ(Acl(Path("dst")), GetParam().accessOnly ? AccessLines(want) : want);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerCopy, ::testing::ValuesIn(kCopies),
                         [](const ::testing::TestParamInfo<CopyCase>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(LayerHolder, CopyKeepsOwnerSpecialBitsAndContents) {
  ACLGRAFT_NEEDS_ROOT("give the destination to another owner");
  Sh("cd " + root + " && mkdir src dst && chown daemon:daemon dst && chmod 3775 dst"
     " && setfacl -m u:nobody:rwx src && echo keep > dst/x");
  struct stat before;
  ASSERT_EQ(stat(Path("dst").c_str(), &before), 0);
  FileSecurity security;
  int changed = 0;
  ASSERT_EQ(security.Read(Path("src").c_str()), 1);
  ASSERT_EQ(security.Write(Path("dst").c_str(), 0, &changed), 1);
  struct stat after;
  ASSERT_EQ(stat(Path("dst").c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // 3775 masked with 07000 leaves 3000, the setgid and sticky bits. The lower nine bits are left
  // out because the copied list decides them.
  EXPECT_EQ(after.st_mode & 07000, before.st_mode & 07000);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(AccessLines(Acl(Path("dst"))), AccessLines(Acl(Path("src"))));
  posix_test::ProcessResult cat = posix_test::RunProcess({"cat", Path("dst/x")});
  EXPECT_EQ(cat.out, "keep\n");
}

// A compare writes nothing, not even the change time; a write then makes
// the lists equal, and the next compare finds nothing to change.
TEST_F(LayerHolder, CompareOnlyTellsWithoutWriting) {
  Sh("cd " + root + " && mkdir src dst && setfacl -m u:nobody:rwx -d -m u:daemon:r src");
  struct stat before;
  ASSERT_EQ(stat(Path("dst").c_str(), &before), 0);
  const std::string was = Acl(Path("dst"));
  FileSecurity security;
  ASSERT_EQ(security.Read(Path("src").c_str()), 1);
  int changed = 0;
  ASSERT_EQ(security.Write(Path("dst").c_str(), 1, &changed), 1) << GetLastError();
  EXPECT_EQ(changed, 1);
  struct stat after;
  ASSERT_EQ(stat(Path("dst").c_str(), &after), 0);
  // Setting an ACL moves ctime, not mtime. The nanoseconds matter because the set-up and the
  // compare can fall within the same second.
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(Acl(Path("dst")), was);
  ASSERT_EQ(security.Write(Path("dst").c_str(), 0, &changed), 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(Acl(Path("dst")), Acl(Path("src")));
  // changed still holds 1 from the write, so the 0 expected below has to come from this call.
  ASSERT_EQ(security.Write(Path("dst").c_str(), 1, &changed), 1);
  EXPECT_EQ(changed, 0);
}

// A list larger than the layer's first offer to the kernel is read whole.
TEST_F(LayerHolder, LongListIsReadWhole) {
  std::string entries;
  // Ids 1000 to 1149 give 150 named users; with owner, group, mask and other the list has 154
  // entries.
  for (int id = 1000; id < 1150; ++id) entries += (entries.empty() ? "" : ",") + ("u:" + std::to_string(id) + ":r");
  Sh("cd " + root + " && touch src dst && setfacl -m " + entries + " src");
  FileSecurity security;
  ASSERT_EQ(security.Read(Path("src").c_str()), 1);
  int changed = 0;
  ASSERT_EQ(security.Write(Path("dst").c_str(), 0, &changed), 1);
  EXPECT_EQ(Acl(Path("dst")), Acl(Path("src")));
}

TEST_F(LayerHolder, WriteRefusesALinkAndLeavesItsTargetAlone) {
  // src's list names nobody and target's does not, so a write through the link would show in the
  // last check.
  Sh("cd " + root + " && touch src target && setfacl -m u:nobody:rwx src && ln -s target link");
  const std::string before = Acl(Path("target"));
  FileSecurity security;
  int changed = 0;
  ASSERT_EQ(security.Read(Path("src").c_str()), 1);
  EXPECT_EQ(security.Write(Path("link").c_str(), 0, &changed), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_STOPPED_ON_SYMLINK));
  EXPECT_EQ(Acl(Path("target")), before);
}

}  // namespace
