// Makes the benchmark's trees: SRC and DST with the same N names (fan-out of
// tens per directory, a few levels deep), and two setfacl --restore dumps:
// SRC's lists (a third of the entries with named users, groups and a mask,
// most directories with a default ACL) and DST's, which differ everywhere.
// With "flat", SRC and DST each hold N files and no directory.
//   make_trees ROOT N [flat]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kFanOut = 30;

struct Entry {
  std::string path;  // below the tree's root
  bool directory;
};

// Breadth-first: every directory gets up to kFanOut entries, a fifth of
// them directories, until N entries exist. Flat: N files in the root.
std::vector<Entry> Layout(long n, bool flat) {
  std::vector<Entry> entries;
  if (flat) {
    for (long i = 0; i < n; ++i) entries.push_back({"f" + std::to_string(i), false});
    return entries;
  }
  std::vector<std::string> open = {""};
  size_t next = 0;
  while (static_cast<long>(entries.size()) < n && next < open.size()) {
    const std::string parent = open[next++];
    for (int i = 0; i < kFanOut && static_cast<long>(entries.size()) < n; ++i) {
      const bool directory = i % 5 == 0;
      const std::string path =
          (parent.empty() ? "" : parent + "/") + (directory ? "d" : "f") + std::to_string(i);
      entries.push_back({path, directory});
      if (directory) open.push_back(path);
    }
  }
  return entries;
}

void WriteDump(FILE* out, const std::string& tree, const std::vector<Entry>& entries, bool source) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    fprintf(out, "# file: %s/%s\n", tree.c_str(), e.path.c_str());
    if (source) {
      if (i % 3 == 0) {
        fprintf(out, "user::rw%s\nuser:%zu:r--\ngroup::r--\ngroup:%zu:rw-\nmask::rw-\nother::---\n",
                e.directory ? "x" : "-", 1000 + i % 50, 2000 + i % 20);
      } else {
        fprintf(out, "user::rw%s\ngroup::r--\nother::r--\n", e.directory ? "x" : "-");
      }
      if (e.directory && i % 4 != 0) {
        fprintf(out, "default:user::rwx\ndefault:user:%zu:r-x\ndefault:group::r-x\n"
                     "default:mask::r-x\ndefault:other::---\n", 3000 + i % 30);
      }
    } else {
      fprintf(out, "user::rwx\nuser:4242:rwx\ngroup::rwx\nmask::rwx\nother::rwx\n");
      if (e.directory) fprintf(out, "default:user::rwx\ndefault:group::---\ndefault:other::---\n");
    }
    fprintf(out, "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool flat = argc == 4 && std::string(argv[3]) == "flat";
  if (argc != 3 && !flat) {
    fprintf(stderr, "usage: make_trees ROOT N [flat]\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::vector<Entry> entries = Layout(atol(argv[2]), flat);
  for (const char* tree : {"src", "dst"}) {
    mkdir((root + "/" + tree).c_str(), 0755);
    for (const Entry& e : entries) {
      const std::string path = root + "/" + tree + "/" + e.path;
      if (e.directory) {
        if (mkdir(path.c_str(), 0755) != 0) return 1;
      } else {
        FILE* f = fopen(path.c_str(), "w");
        if (f == nullptr) return 1;
        fclose(f);
      }
    }
    FILE* dump = fopen((root + "/" + tree + ".acl").c_str(), "w");
    if (dump == nullptr) return 1;
    WriteDump(dump, tree, entries, tree[0] == 's');
    fclose(dump);
  }
  return 0;
}
