// The wildcard matcher of the directory search: '*' stands for any run of
// characters (none included), '?' for exactly one, every other byte for itself.
// No brackets and no escapes; case-sensitive; a leading '.' is not special.
#ifndef ACLGRAFT_PLATFORM_NAME_MATCH_H
#define ACLGRAFT_PLATFORM_NAME_MATCH_H

// 1 when name matches pattern, else 0.
int MatchName(const char* pattern, const char* name);

// The same with ASCII letters compared regardless of case, as Windows
// compares short names.
int MatchNameIgnoringCase(const char* pattern, const char* name);

// The same over UTF-16 units (wchar_t on Windows), each compared as
// fold(unit): Windows compares names by its own upper-case table.
int MatchWideName(const wchar_t* pattern, const wchar_t* name, wchar_t (*fold)(wchar_t));

// 1 when the text holds '*' or '?'.
int HasWildcard(const char* text);

#endif
