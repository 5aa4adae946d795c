// The command-line cases of tests/command_line_cases.txt, for the C++ tests.
#ifndef ACLGRAFT_TESTS_COMMAND_LINE_CASES_H
#define ACLGRAFT_TESTS_COMMAND_LINE_CASES_H

#include <string>
#include <vector>

struct CommandLineCase {
  std::vector<std::string> args;
  std::string flags;  // some of "dqenb", or "" for none
  int status;
  std::string output;
};

// The rows for one kind of platform: slashFlags when '/' starts a flag.
// Reads the table from path; a row it cannot read is a row with status -1.
std::vector<CommandLineCase> LoadCommandLineCases(const char* path, bool slashFlags);

#endif
