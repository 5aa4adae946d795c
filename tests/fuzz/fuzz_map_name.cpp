// Name mapping on patterns and names the walk can really produce: a source
// name is the pattern's directory part and an entry name that the directory
// search accepts for the pattern's last component.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "driver/map_name.h"
#include "platform/name_match.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// An entry name matching leaf, its wildcards filled from seed.
std::string EntryFor(const std::string& leaf, const std::string& seed) {
  std::string entry;
  size_t at = 0;
  auto next = [&seed, &at]() -> char {
    char c = at < seed.size() ? seed[at++] : 'a';
    return c == '/' || c == '\0' ? 'x' : c;
  };
  for (char c : leaf) {
    if (c == '*') {
      const int run = static_cast<unsigned char>(next()) % 6;
      for (int i = 0; i < run; ++i) entry += next();
    } else if (c == '?') {
      entry += next();
    } else {
      entry += c;
    }
  }
  return entry;
}

std::unique_ptr<char[]> Exact(const std::string& text) {
  std::unique_ptr<char[]> block(new char[text.size() + 1]);
  memcpy(block.get(), text.c_str(), text.size() + 1);
  return block;
}

// 1, or 0 with the reason's code, for srcName under the two patterns.
int Map(const std::string& srcPattern, const std::string& srcName, const std::string& dstPattern,
        std::string* out, DWORD* code) {
  const auto src = Exact(srcPattern);
  const auto name = Exact(srcName);
  const auto dst = Exact(dstPattern);
  SetLastError(0);
  const int result = MapName(src.get(), name.get(), dst.get(), out);
  *code = GetLastError();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzStrings strings(data, size, 3);
  const std::string srcPattern = strings.Get(0);
  const std::string dstPattern = strings.Get(1);
  const std::string seed = strings.Get(2);
  const size_t cut = srcPattern.rfind('/');
  const std::string dirPart = cut == std::string::npos ? "" : srcPattern.substr(0, cut + 1);
  const std::string leaf = srcPattern.substr(dirPart.size());
  const std::string entry = EntryFor(leaf, seed);
  if (entry.empty() || entry == "." || entry == ".." || entry.size() > 255) return 0;
  if (!MatchName(leaf.c_str(), entry.c_str())) abort();  // EntryFor is wrong
  const std::string srcName = dirPart + entry;

  std::string out;
  DWORD code = 0;
  const int result = Map(srcPattern, srcName, dstPattern, &out, &code);
  // No more than the destination pattern's literals and the matched name.
  if (out.size() > dstPattern.size() + srcName.size()) abort();
  if (result == 0 && code != ERROR_INVALID_NAME && code != ERROR_BAD_PATHNAME) {
    abort();
  }
  // A wildcard never leaves a name whose last component is empty.
  const std::string dstLeaf = dstPattern.substr(dstPattern.rfind('/') + 1);
  if (result == 1 && HasWildcard(dstLeaf.c_str()) && (out.empty() || out.back() == '/')) abort();
  if (!HasWildcard(dstPattern.c_str()) && (result != 1 || out != dstPattern)) {
    abort();
  }
  // A mismatch is the patterns' alone: any other name the search accepts agrees.
  std::string other;
  DWORD otherCode = 0;
  const int otherResult = Map(srcPattern, dirPart + EntryFor(leaf, ""), dstPattern, &other,
                              &otherCode);
  const bool mismatch = result == 0 && code == ERROR_INVALID_NAME;
  const bool otherMismatch = otherResult == 0 && otherCode == ERROR_INVALID_NAME;
  if (mismatch != otherMismatch) abort();
  return 0;
}
