#include "driver/long_run.h"

#include <cstring>
#include <new>

#include "driver/output.h"
#include "driver/run_options.h"
#include "finder/file_finder.h"
#include "platform/name_match.h"
#include "platform/path_parts.h"

namespace {

// Columns of UTF-8 text: one a character (a byte that starts one).
size_t Columns(const std::string& text) {
  size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

// The last `keep` characters of text.
std::string Tail(const std::string& text, size_t keep) {
  size_t skip = Columns(text) - keep;
  size_t at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (skip == 0) break;
    --skip;
  }
  return text.substr(at);
}

// The first `keep` characters of text.
std::string Head(const std::string& text, size_t keep) {
  size_t at = 0;
  for (size_t kept = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && kept++ == keep) break;
  }
  return text.substr(0, at);
}

const char* WrittenWord() { return RunOptions.dryRun ? "would change" : "written"; }

// The counts, then as much of the directory's end as the width leaves:
// a line one column short of the width never makes the terminal wrap.
std::string StatusText(const WalkCounts& counts, const char* dir, size_t dirLength,
                       size_t width) {
  std::string text = FormatLine("%llu entries: %llu %s, %llu unchanged, %llu failed", counts.looked,
                                counts.written, WrittenWord(), counts.unchanged, counts.failed);
  const size_t room = width - 1;
  const size_t used = Columns(text);
  if (used >= room) return Head(text, room);
  const std::string where = PrintableName(std::string(dir, dirLength).c_str());
  // " - " and at least "..." and one character of the name.
  if (where.empty() || used + 3 + 4 > room) return text;
  const size_t left = room - used - 3;
  text += " - ";
  text += Columns(where) <= left ? where : "..." + Tail(where, left - 3);
  return text;
}

std::string Elapsed(ULONGLONG ms) {
  if (ms < 60000) return FormatLine("%llu.%llu s", ms / 1000, ms % 1000 / 100);
  const ULONGLONG seconds = ms / 1000;
  if (seconds < 3600) return FormatLine("%llu min %02llu s", seconds / 60, seconds % 60);
  return FormatLine("%llu h %02llu min", seconds / 3600, seconds % 3600 / 60);
}

bool HoldsSeparator(const char* pattern) {
  for (const char* c = pattern; *c != '\0'; ++c) {
    if (*c == ACLGRAFT_SEP || *c == '/') return true;
  }
  return false;
}

}  // namespace

StatusLine::StatusLine() {
  DWORD shares = 0;
  terminal_ = OpenStatusTerminal(&shares) != 0;
  shares_ = shares != 0;
  if (terminal_) start_ = GetTickCount64();
}

void StatusLine::Tick(const WalkCounts& counts, const char* dir, size_t dirLength) {
  const ULONGLONG now = GetTickCount64();
  if (now - start_ <= kQuietStartMs || (asked_ && now - drawnAt_ < kRedrawMs)) return;
  // Asked no more than ten times a second, drawn or not.
  drawnAt_ = now;
  asked_ = true;
  const DWORD width = GetStatusColumns();
  if (width < 2) return;
  try {
    const std::string line = StatusText(counts, dir, dirLength, width);
    // The old line blanked and the new one drawn in one write.
    text_.assign("\r");
    text_.append(drawn_, ' ');
    text_ += '\r';
    text_ += line;
    WriteStatusA(text_.data(), static_cast<DWORD>(text_.size()));
    drawn_ = Columns(line);
  } catch (const std::bad_alloc&) {
    // No memory for the line: the walk goes on without this draw.
  }
}

void StatusLine::Erase() {
  // Never longer than the draw before it: the room is there.
  text_.assign("\r");
  text_.append(drawn_, ' ');
  text_ += '\r';
  WriteStatusA(text_.data(), static_cast<DWORD>(text_.size()));
  drawn_ = 0;
}

void StatusLine::Finish(const WalkCounts& counts) {
  if (!terminal_) return;
  if (drawn_ > 0) Erase();
  // The walk's last lines first, should they go to the same terminal.
  FlushOutput();
  try {
    const std::string summary = FormatLine(
        "Pairs: %llu %s, %llu unchanged, %llu failed; entries passed over: %llu; time: %s\n",
        counts.written, WrittenWord(), counts.unchanged, counts.failed, counts.passedOver,
        Elapsed(GetTickCount64() - start_).c_str());
    WriteStatusA(summary.data(), static_cast<DWORD>(summary.size()));
  } catch (const std::bad_alloc&) {
    // The run's output and status stand without it.
  }
}

void NoteEntry(WalkState& walk, FileFinder& finder, const std::string& name) {
  ++walk.counts.looked;
  walk.counts.passedOver += finder.TakePassedOver();
  if (walk.status != nullptr) walk.status->Tick(walk.counts, name.c_str(), finder.DirLength());
}

int AddExclusion(const char* argument) {
  const char* pattern = argument + 2;
  if (*pattern == '\0') {
    Print("The flag \"%s\" names no pattern: give it in the same argument (%cx*.tmp)\n",
          PrintableName(argument).c_str(), argument[0]);
    return 0;
  }
  if (HoldsSeparator(pattern)) {
    // A path would match no name, and what it meant to leave out would be
    // written.
    Print("The pattern of \"%s\" holds a separator: -x matches an entry's own name\n",
          PrintableName(argument).c_str());
    return 0;
  }
  RunOptions.exclude.push_back(pattern);
  return 1;
}

int IsExcluded(const char* pattern, const char* name) {
  if (RunOptions.exclude.empty() || !HasWildcard(pattern + DirectoryPartLength(pattern))) {
    return 0;
  }
  const char* leaf = name + DirectoryPartLength(name);
  for (const std::string& excluded : RunOptions.exclude) {
    if (MatchEntryNameA(excluded.c_str(), leaf)) return 1;
  }
  return 0;
}
