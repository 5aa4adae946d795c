// Makes the benchmark's trees: SRC and DST with the same N names (fan-out of
// tens per directory, a few levels deep), and two setfacl --restore dumps:
// SRC's lists (a third of the entries with named users, groups and a mask,
// most directories with a default ACL) and DST's, which differ everywhere.
// With "flat", SRC and DST each hold N files and no directory. With "deep",
// deep and narrow: 3 entries in every directory, a binary top (two
// directories and a file a level) whose leaves each start a chain of 32
// directories (one directory and two files a level, three files at its end).
// A top of T levels gives 3 * (34 * 2^T - 1) entries below the root; T is
// taken so that this is nearest N: 10 levels, 104,445 entries, for 100,000.
//   make_trees ROOT N [flat|deep]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kFanOut = 30;
constexpr int kChain = 32;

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

long DeepCount(int top) { return 3 * (34 * (1L << top) - 1); }

// Each directory's three entries together, parents before their children.
std::vector<Entry> DeepLayout(long n) {
  int top = 0;
  while (top < 24 && std::labs(DeepCount(top + 1) - n) < std::labs(DeepCount(top) - n)) ++top;
  struct Open {
    std::string path;
    int level;  // 0 is the root; the chain starts below level top
  };
  std::vector<Entry> entries;
  std::vector<Open> open = {{"", 0}};
  while (!open.empty()) {
    const Open dir = open.back();
    open.pop_back();
    const std::string prefix = dir.path.empty() ? "" : dir.path + "/";
    const int subdirectories = dir.level < top ? 2 : dir.level < top + kChain ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
      const bool directory = i < subdirectories;
      const std::string path = prefix + (directory ? "d" + std::to_string(i) : "f" + std::to_string(i));
      entries.push_back({path, directory});
      if (directory) open.push_back({path, dir.level + 1});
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
  const std::string shape = argc == 4 ? argv[3] : "";
  if (argc < 3 || argc > 4 || !(shape.empty() || shape == "flat" || shape == "deep")) {
    fprintf(stderr, "usage: make_trees ROOT N [flat|deep]\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::vector<Entry> entries =
      shape == "deep" ? DeepLayout(atol(argv[2])) : Layout(atol(argv[2]), shape == "flat");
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
