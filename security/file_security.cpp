/*
 * Reads an entry's security descriptor, turns it into separately allocated absolute parts and
 * writes it onto other entries. Read hands the self-relative block to MakeAbsolute, which fills
 * the five fields; Write needs descriptor to be filled first. Each field is null or a LocalAlloc
 * block that Release frees, so the parts live and die together.
 */
#include "security/file_security.h"

int FileSecurity::Read(const char* path, DWORD attributes) {
  PSECURITY_DESCRIPTOR block = nullptr;
  if (!GetEntrySecurityA(path, attributes, &block)) return 0;
  const int result = MakeAbsolute(block);
  // Saved before LocalFree, which may set its own code, so the caller sees why the conversion
  // failed.
  const DWORD code = GetLastError();
  LocalFree(block);  // the holder keeps only the absolute form
  SetLastError(code);
  return result;
}

int FileSecurity::MakeAbsolute(PSECURITY_DESCRIPTOR selfRelative) {
  // The old blocks go first, so a failed conversion leaves the holder empty.
  Release();
  DWORD descriptorSize = 0;
  DWORD daclSize = 0;
  DWORD saclSize = 0;
  DWORD ownerSize = 0;
  DWORD groupSize = 0;
  if (!MakeAbsoluteSD(selfRelative, nullptr, &descriptorSize, nullptr, &daclSize, nullptr,
                      &saclSize, nullptr, &ownerSize, nullptr, &groupSize)) {
    const DWORD code = GetLastError();
    if (code != 0 && code != ERROR_INSUFFICIENT_BUFFER) return 0;
  }
  void** const fields[] = {&descriptor, &dacl, &sacl, &owner, &group};
  const DWORD sizes[] = {descriptorSize, daclSize, saclSize, ownerSize, groupSize};
  for (int i = 0; i < 5; ++i) {
    // A part of size 0 is absent and stays null, as Release left it.
    if (sizes[i] == 0) continue;
    *fields[i] = LocalAlloc(LMEM_FIXED, sizes[i]);
    if (*fields[i] == nullptr) {
      Release();
      return 0;
    }
  }
  if (MakeAbsoluteSD(selfRelative, descriptor, &descriptorSize, static_cast<PACL>(dacl),
                     &daclSize, static_cast<PACL>(sacl), &saclSize, owner, &ownerSize, group,
                     &groupSize)) {
    return 1;
  }
  Release();
  return 0;
}

int FileSecurity::Write(const char* path, int compareOnly, int* changed) {
  if (descriptor == nullptr) return 0;
  DWORD differed = 0;
  const BOOL done =
      SetEntrySecurityA(path, descriptor, compareOnly ? ENTRY_SECURITY_COMPARE_ONLY : 0, &differed);
  *changed = differed != 0;
  return done ? 1 : 0;
}

void FileSecurity::Release() {
  void** const fields[] = {&descriptor, &dacl, &sacl, &owner, &group};
  for (void** field : fields) {
    if (*field != nullptr) {
      LocalFree(*field);
      *field = nullptr;
    }
  }
}
