// The directory search's matcher against a plain reference matcher.
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "platform/name_match.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Recursive and obviously right; remembered results keep it polynomial.
struct Reference {
  const std::string& pattern;
  const std::string& name;
  std::map<std::pair<size_t, size_t>, bool> known;

  // Whether the pattern from p on matches the name from n on, both to their end.
  bool Match(size_t p, size_t n) {
    const auto key = std::make_pair(p, n);
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    bool result;
    if (p == pattern.size()) {
      result = n == name.size();
    } else if (pattern[p] == '*') {
      // The star either ends here or takes one character and stays in force: for "*" on "ab",
      // (1,0) and (1,1) fail and (1,2) matches.
      result = Match(p + 1, n) || (n < name.size() && Match(p, n + 1));
    } else if (n == name.size()) {
      result = false;
    } else {
      result = (pattern[p] == '?' || pattern[p] == name[n]) && Match(p + 1, n + 1);
    }
    known[key] = result;
    return result;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Match recurses one level for each character taken and may remember every pair of positions, so
  // the size bounds both stack and map.
  if (size > 512) return 0;
  const FuzzStrings strings(data, size, 2);
  const std::string pattern = strings.Get(0);
  const std::string name = strings.Get(1);
  Reference reference{pattern, name, {}};
  // Compared as numbers: a match must be told as exactly 1.
  if (MatchName(strings.Get(0), strings.Get(1)) != (reference.Match(0, 0) ? 1 : 0)) abort();
  return 0;
}
