// The DACL of one entry, read, compared and written through one handle to
// the entry itself, opened by its one name relative to its held parent
// (platform/win/win_places.h) without following a reparse point, and refused
// when it is a link.
#include <cstring>

#include "platform/platform.h"
#include "platform/win/win_handle.h"
#include "platform/win/win_places.h"
#include "platform/win/win_run.h"

namespace {

// Room for the DACL of a usual file (a few ACEs); a larger one costs a
// second call.
constexpr DWORD kFirstDaclBuffer = 512;

// The entry's DACL as a self-relative descriptor, read through handle.
bool ReadDacl(HANDLE handle, LocalBlock* block) {
  DWORD size = kFirstDaclBuffer;
  for (;;) {
    block->Reset(LocalAlloc(LMEM_FIXED, size));
    if (block->Get() == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    DWORD needed = 0;
    if (GetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, block->Get(), size, &needed)) {
      return true;
    }
    // It may have grown between the calls: ask again at the size given.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size) return false;
    size = needed;
  }
}

// What a write of DACL_SECURITY_INFORMATION puts on an entry: whether a DACL
// is present, the ACL itself, and the control bits that go with it. The
// object keeps SE_DACL_DEFAULTED, SE_DACL_PROTECTED (no inheritance from
// the parent) and SE_DACL_AUTO_INHERITED as the descriptor gives them, so
// they count; SE_DACL_AUTO_INHERIT_REQ only asks for a propagation and is
// never kept, so it does not.
struct DaclPart {
  SECURITY_DESCRIPTOR_CONTROL bits = 0;
  const ACL* acl = nullptr;  // null for an absent DACL and for a null DACL
};

constexpr SECURITY_DESCRIPTOR_CONTROL kDaclBits =
    SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;

bool DaclPartOf(PSECURITY_DESCRIPTOR descriptor, DaclPart* part) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted)) {
    return false;
  }
  part->bits = control & kDaclBits;
  part->acl = present ? acl : nullptr;
  return true;
}

// Equal when a write would leave every part of the entry's DACL as it is.
// The ACL is compared byte for byte, header included (revision, size): the
// write stores it as it stands.
bool SameDacl(const DaclPart& a, const DaclPart& b) {
  if (a.bits != b.bits) return false;
  if (a.acl == nullptr || b.acl == nullptr) return a.acl == b.acl;
  return a.acl->AclSize == b.acl->AclSize && memcmp(a.acl, b.acl, a.acl->AclSize) == 0;
}

}  // namespace

BOOL GetEntrySecurityA(LPCSTR name, DWORD, PSECURITY_DESCRIPTOR* descriptor) {
  // Windows keeps one DACL for files and directories alike: the listing's
  // attributes change nothing here.
  if (name == nullptr || descriptor == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *descriptor = nullptr;
  EntryAt entry;
  if (!FindEntry(name, kSourceName, &entry)) return 0;
  const FileHandle handle(OpenEntry(entry, READ_CONTROL));
  LocalBlock block;
  if (!handle.IsOpen() || !ReadDacl(handle.Get(), &block)) return 0;
  *descriptor = block.Release();
  return 1;
}

BOOL SetEntrySecurityA(LPCSTR name, PSECURITY_DESCRIPTOR descriptor, DWORD flags,
                       LPDWORD changed) {
  if (name == nullptr || descriptor == nullptr || changed == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *changed = 0;
  DaclPart wanted;
  if (!DaclPartOf(descriptor, &wanted)) return 0;
  // The program does not end in the middle of this write.
  const WriteUnderWay underWay;
  EntryAt entry;
  if (!FindEntry(name, kDestinationName, &entry)) return 0;
  // A comparison needs no right to change the entry: an audit may run
  // without it.
  const bool compareOnly = (flags & ENTRY_SECURITY_COMPARE_ONLY) != 0;
  const FileHandle handle(OpenEntry(entry, compareOnly ? READ_CONTROL : READ_CONTROL | WRITE_DAC));
  LocalBlock current;
  DaclPart held;
  if (!handle.IsOpen() || !ReadDacl(handle.Get(), &current) ||
      !DaclPartOf(current.Get(), &held)) {
    return 0;
  }
  if (SameDacl(held, wanted)) return 1;
  if (!compareOnly &&
      !SetKernelObjectSecurity(handle.Get(), DACL_SECURITY_INFORMATION, descriptor)) {
    return 0;
  }
  *changed = 1;
  return 1;
}
