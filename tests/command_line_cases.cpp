/*
 * Turns a text table of command-line cases into rows for one kind of platform.
 * LoadCommandLineCases splits each line at '|' and the argument field at spaces, while Expand and
 * Output undo the table's shorthand. A table that does not open, or a row with the wrong field
 * count, becomes a case of status -1 with the reason as its argument, so the problem reaches the
 * test.
 */
#include "tests/command_line_cases.h"

#include <fstream>
#include <sstream>

namespace {

const char kUsage[] = "Syntax: Aclgraft [-d -q -e] <from> <to>\n";

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline yields nothing after a final separator, so "a|" would lose its empty second field.
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

// n{261} and the like: the character before the braces, that many times.
std::string Expand(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t close = i + 2 < text.size() && text[i + 1] == '{' ? text.find('}', i) : std::string::npos;
    const std::string count =
        close == std::string::npos ? "" : text.substr(i + 2, close - i - 2);
    if (!count.empty() && count.find_first_not_of("0123456789") == std::string::npos) {
      out.append(std::stoul(count), text[i]);
      // i stops at the closing brace and the loop steps past it: "n{3}x" gives "nnnx".
      i = close;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Output(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field.compare(i, 7, "{usage}") == 0) {
      out += kUsage;
      i += 6;
    } else if (field.compare(i, 2, "\\n") == 0) {
      out += '\n';
      ++i;
    } else {
      out += field[i];
    }
  }
  return Expand(out);
}

}  // namespace

std::vector<CommandLineCase> LoadCommandLineCases(const char* path, bool slashFlags) {
  std::vector<CommandLineCase> cases;
  std::ifstream in(path);
  if (!in) cases.push_back({{"<cannot read " + std::string(path) + ">"}, "", -1, ""});
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = Split(line, '|');
    if (fields.size() != 7) {
      cases.push_back({{"<bad row: " + line + ">"}, "", -1, ""});
      continue;
    }
    CommandLineCase row;
    if (!fields[0].empty()) {
      for (const std::string& arg : Split(fields[0], ' ')) {
        row.args.push_back(arg == "''" ? "" : Expand(arg));
      }
    }
    // Fields 1 to 3 hold flags, status and output for '-' platforms, 4 to 6 the same for '/' ones.
    const size_t at = slashFlags ? 4 : 1;
    row.flags = fields[at] == "-" ? "" : fields[at];
    row.status = std::stoi(fields[at + 1]);
    row.output = Output(fields[at + 2]);
    cases.push_back(row);
  }
  return cases;
}
