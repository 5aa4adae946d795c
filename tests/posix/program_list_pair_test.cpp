#include <ostream>
#include <string>
#include <vector>

#include "tests/posix/posix_support.h"

namespace {

using posix_test::Acl;
using posix_test::Sh;

// An entry's lists as getfacl prints them: the lines of its access list and
// those of its default list, each compared on its own.
struct Lists {
  std::string access;
  std::string defaults;
};

Lists Split(const std::string& acl) {
  Lists lists;
  for (const std::string& line : posix_test::SplitLines(acl)) {
    if (line.empty()) continue;
    (line.compare(0, 8, "default:") == 0 ? lists.defaults : lists.access) += line + "\n";
  }
  return lists;
}

struct RenameCase {
  const char* name;
  const char* jobs;
  const char* when;  // at_syscall's moment: the kind of call and its number
  const char* nth;
  std::vector<std::string> action;  // at_syscall's action and its operands
};

void PrintTo(const RenameCase& row, std::ostream* out) { *out << row.name; }

// Two pairs of directories, each source with an access and a default list
// of its own, both destinations with the same two lists of theirs. Whatever
// is renamed while the pairs run, a destination ends with both lists of one
// of the sources, or with both of its own.
class ProgramListPair : public posix_test::TempTree,
                        public ::testing::WithParamInterface<RenameCase> {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    Sh("cd " + root + " && mkdir -p src/d0 src/d1 dst/d0 dst/d1"
       " && setfacl -m g:nogroup:rx src/d0 && setfacl -d -m g:nogroup:rwx src/d0"
       " && setfacl -m u:nobody:rx src/d1 && setfacl -d -m u:nobody:rwx src/d1"
       " && setfacl -m u:bin:r dst/d0 dst/d1 && setfacl -d -m u:daemon:r dst/d0 dst/d1");
    own = Acl(Path("dst/d0"));
  }
  std::string own;
};

TEST_P(ProgramListPair, DestinationGetsBothListsOfOneSourceOrKeepsItsOwn) {
  const RenameCase& row = GetParam();
  std::vector<std::string> argv = {AT_SYSCALL, row.when, row.nth};
  argv.insert(argv.end(), row.action.begin(), row.action.end());
  argv.insert(argv.end(), {ACLGRAFT_EXE, row.jobs, "-d", "-q", "src", "dst"});
  const posix_test::ProcessResult result = posix_test::RunProcess(argv, root);
  ASSERT_NE(result.err.find("acted 1"), std::string::npos) << result.err;
  EXPECT_TRUE(result.status == 0 || result.status == 1) << result.status << result.out;
  // Wherever the exchange left them, the sources hold the lists they had.
  const std::string d0 = Acl(Path("src/d0"));
  const std::string d1 = Acl(Path("src/d1"));
  for (const char* dst : {"dst/d0", "dst/d1"}) {
    const Lists got = Split(Acl(Path(dst)));
    bool oneSource = false;
    for (const std::string& whole : {d0, d1, own}) {
      const Lists from = Split(whole);
      oneSource = oneSource || (got.access == from.access && got.defaults == from.defaults);
    }
    EXPECT_TRUE(oneSource) << dst << " has the access list\n"
                           << got.access << "and the default list\n"
                           << got.defaults << "src/d0 has\n"
                           << d0 << "src/d1 has\n"
                           << d1 << "a destination's own were\n"
                           << own << result.out << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ProgramListPair,
    ::testing::Values(
        // The sources exchanged after the first source's access list was
        // read (the first read is the layer's probe) and before its default
        // list: on any thread, that pair's second read comes after it.
        RenameCase{"SourcesExchangedBetweenTheReadsOfOne", "-j1", "read", "3",
                   {"swap", "src/d0", "src/d1"}},
        RenameCase{"SourcesExchangedBetweenTheReadsOfOneOnThreads", "-j2", "read", "3",
                   {"swap", "src/d0", "src/d1"}},
        // The destinations exchanged between the first pair's two writes,
        // before the other pair has read a list; that one then runs on the
        // name that now leads to the first pair's directory, while the
        // first waits to make its second write.
        RenameCase{"DestinationsExchangedBetweenTheWritesOfOne", "-j2", "default", "1",
                   {"swaphold", "dst/d0", "dst/d1", "5000"}},
        RenameCase{"DestinationsExchangedBetweenTheWritesOfOneOnEightThreads", "-j8", "default",
                   "1", {"swaphold", "dst/d0", "dst/d1", "5000"}}),
    [](const ::testing::TestParamInfo<RenameCase>& row) { return std::string(row.param.name); });

}  // namespace
