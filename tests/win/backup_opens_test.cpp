// The whole program on real files with every call it makes into the system
// seen: this program's own import slots for kernel32, ntdll and advapi32 are
// pointed at counting stubs, and NtCreateFile and CreateFileW at hooks that
// keep what each open asked for. The product is not changed for it: the
// layer calls the system through the same slots in any program it is linked
// into. Shown: every open carries backup intent, with -b and without; -b
// adds calls once per run and none per entry; without -b no privilege is
// touched.
#include <gtest/gtest.h>
#include <winternl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/command_line.h"

// The core's searches are the layer's; this program's own clean-up closes
// the system's.
#undef FindClose

namespace {

// One stub per import: "lock inc qword [count]; jmp [target]", with the
// target and the count after the code.
struct Stub {
  unsigned char code[16];
  void* target;
  volatile LONG64 count;
};
static_assert(sizeof(Stub) == 32, "the code addresses count and target by offset");

struct Import {
  std::string name;
  Stub* stub;
};

std::vector<Import> imports;

// What one open asked for.
struct Open {
  bool native;        // NtCreateFile; else CreateFileW
  DWORD access;
  DWORD options;      // NtCreateFile's CreateOptions, CreateFileW's flags
  bool relative;      // NtCreateFile with a RootDirectory
};

constexpr int kMostOpens = 1 << 14;
Open opens[kMostOpens];
std::atomic<int> openCount{0};
std::atomic<bool> recording{false};

void Keep(const Open& open) {
  if (!recording.load()) return;
  const int at = openCount.fetch_add(1);
  if (at < kMostOpens) opens[at] = open;
}

typedef NTSTATUS(NTAPI* NtCreateFileCall)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                           PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                           ULONG, PVOID, ULONG);
typedef HANDLE(WINAPI* CreateFileWCall)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                        HANDLE);
NtCreateFileCall realNtCreateFile = nullptr;
CreateFileWCall realCreateFileW = nullptr;

NTSTATUS NTAPI KeptNtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES object,
                                PIO_STATUS_BLOCK io, PLARGE_INTEGER size, ULONG attributes,
                                ULONG share, ULONG disposition, ULONG options, PVOID ea,
                                ULONG eaLength) {
  Keep({true, access, options, object != nullptr && object->RootDirectory != nullptr});
  return realNtCreateFile(handle, access, object, io, size, attributes, share, disposition,
                          options, ea, eaLength);
}

HANDLE WINAPI KeptCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE model) {
  Keep({false, access, flags, false});
  return realCreateFileW(name, access, share, security, disposition, flags, model);
}

bool IsSystemLibrary(const char* dll) {
  for (const char* system : {"kernel32.dll", "ntdll.dll", "advapi32.dll"}) {
    if (_stricmp(dll, system) == 0) return true;
  }
  return false;
}

// Points each import slot of the system libraries at a stub of its own, the
// two hooked ones through their hooks.
void Install() {
  auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& table =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  auto* stubs = static_cast<Stub*>(
      VirtualAlloc(nullptr, 1 << 16, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(stubs, nullptr);
  size_t used = 0;
  for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + table.VirtualAddress);
       dll->Name != 0; ++dll) {
    if (!IsSystemLibrary(reinterpret_cast<const char*>(base + dll->Name))) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (dll->OriginalFirstThunk != 0 ? dll->OriginalFirstThunk : dll->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name = reinterpret_cast<const char*>(
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
      void** slot = reinterpret_cast<void**>(&slots->u1.Function);
      void* target = *slot;
      if (strcmp(name, "NtCreateFile") == 0) {
        realNtCreateFile = reinterpret_cast<NtCreateFileCall>(target);
        target = reinterpret_cast<void*>(&KeptNtCreateFile);
      } else if (strcmp(name, "CreateFileW") == 0) {
        realCreateFileW = reinterpret_cast<CreateFileWCall>(target);
        target = reinterpret_cast<void*>(&KeptCreateFileW);
      }
      ASSERT_LT(used, (1u << 16) / sizeof(Stub));
      Stub* stub = &stubs[used++];
      static const unsigned char kCode[16] = {
          0xF0, 0x48, 0xFF, 0x05, 0x10, 0x00, 0x00, 0x00,  // lock inc qword [rip+16]: count
          0xFF, 0x25, 0x02, 0x00, 0x00, 0x00,              // jmp [rip+2]: target
          0xCC, 0xCC};
      memcpy(stub->code, kCode, sizeof kCode);
      stub->target = target;
      stub->count = 0;
      DWORD was = 0;
      ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was));
      *slot = stub;
      VirtualProtect(slot, sizeof *slot, was, &was);
      imports.push_back({name, stub});
    }
  }
  FlushInstructionCache(GetCurrentProcess(), stubs, used * sizeof(Stub));
  ASSERT_NE(realNtCreateFile, nullptr) << "the layer imports NtCreateFile";
  ASSERT_NE(realCreateFileW, nullptr) << "the layer imports CreateFileW";
}

typedef std::map<std::string, LONG64> Counts;

class BackupOpens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Once per program: a second time would count the stubs themselves.
    if (imports.empty()) Install();
  }

  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    root = std::wstring(temp) + L"aclgraft-backup-" + std::to_wstring(GetCurrentProcessId()) +
           L"-" + std::to_wstring(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  }

  void TearDown() override { Remove(root); }

  static void Remove(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          Remove(path + L"\\" + name);
        } else {
          DeleteFileW((path + L"\\" + name).c_str());
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
  }

  // src and dst each with dirs directories of two files, dst's DACLs
  // another's: every pair is written.
  void MakeTrees(int dirs) {
    for (const wchar_t* side : {L"\\src", L"\\dst"}) {
      const std::wstring top = root + side;
      ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
      for (int d = 0; d < dirs; ++d) {
        const std::wstring dir = top + L"\\d" + std::to_wstring(d);
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        for (const wchar_t* file : {L"\\f", L"\\g"}) {
          HANDLE made = CreateFileW((dir + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    0, nullptr);
          ASSERT_NE(made, INVALID_HANDLE_VALUE);
          CloseHandle(made);
        }
      }
    }
  }

  // Runs aclgraft with args and then src and dst; what it called, by name.
  Counts Run(std::vector<std::string> args, int* status) {
    for (Import& import : imports) import.stub->count = 0;
    openCount = 0;
    std::string base;
    for (wchar_t c : root) base += static_cast<char>(c);  // the temporary path is ASCII
    const std::string src = base + "\\src";
    const std::string dst = base + "\\dst";
    std::vector<const char*> argv = {"aclgraft"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(src.c_str());
    argv.push_back(dst.c_str());
    recording = true;
    *status = RunAclgraft(static_cast<int>(argv.size()), argv.data());
    recording = false;
    Counts counts;
    for (const Import& import : imports) {
      if (import.stub->count != 0) counts[import.name] += import.stub->count;
    }
    return counts;
  }

  std::wstring root;
};

TEST_F(BackupOpens, EveryOpenCarriesBackupIntent) {
  MakeTrees(2);
  const std::vector<std::vector<std::string>> runs = {
      {"-b", "-q", "-d"}, {"-q", "-d"}, {"-b", "-q", "-d", "-j4"}, {"-b", "-n", "-d"}};
  for (const std::vector<std::string>& args : runs) {
    std::string typed;
    for (const std::string& arg : args) typed += arg + " ";
    int status = -1;
    Run(args, &status);
    EXPECT_TRUE(status == kExitCopied || status == kExitDiffers) << typed << status;
    const int count = openCount.load();
    ASSERT_LT(count, kMostOpens);
    bool listing = false, reading = false, writing = false, directory = false, typedOpen = false;
    for (int i = 0; i < count; ++i) {
      const Open& open = opens[i];
      if (open.native) {
        EXPECT_NE(open.options & FILE_OPEN_FOR_BACKUP_INTENT, 0u) << typed << "open " << i;
        EXPECT_NE(open.options & FILE_OPEN_REPARSE_POINT, 0u) << typed << "open " << i;
        EXPECT_TRUE(open.relative) << typed << "open " << i;
        listing |= (open.access & FILE_LIST_DIRECTORY) != 0;
        reading |= (open.access & READ_CONTROL) != 0;
        writing |= (open.access & WRITE_DAC) != 0;
        directory |= (open.options & FILE_DIRECTORY_FILE) != 0;
      } else {
        EXPECT_NE(open.options & FILE_FLAG_BACKUP_SEMANTICS, 0u) << typed << "open " << i;
        typedOpen = true;
      }
    }
    // Every kind of open the layer makes was seen.
    EXPECT_TRUE(listing && reading && directory && typedOpen) << typed;
    EXPECT_EQ(writing, args[1] != "-n") << typed;
  }
}

const char* const kTokenCalls[] = {"OpenProcessToken", "LookupPrivilegeValueW",
                                   "AdjustTokenPrivileges"};

TEST_F(BackupOpens, PrivilegesCostCallsOncePerRunAndNonePerEntry) {
  // Two sizes of tree; what grows with the tree is the calls per entry.
  Counts plain[2];
  Counts backup[2];
  const int dirs[2] = {3, 6};
  for (int size = 0; size < 2; ++size) {
    if (size == 1) {
      TearDown();
      SetUp();
    }
    MakeTrees(dirs[size]);
    int status = -1;
    // The first run writes every pair; the others find them written, as
    // reruns do, so each pair of runs is compared on equal trees.
    Run({"-q", "-d"}, &status);
    plain[size] = Run({"-q", "-d"}, &status);
    EXPECT_EQ(status, kExitCopied);
    backup[size] = Run({"-b", "-q", "-d"}, &status);
    EXPECT_EQ(status, kExitCopied);
  }
  for (const char* call : kTokenCalls) {
    EXPECT_EQ(plain[0].count(call) + plain[1].count(call), 0u) << call << " without -b";
  }
  // What -b adds: the same on both trees, so nothing per entry.
  Counts added[2];
  for (int size = 0; size < 2; ++size) {
    for (const auto& call : backup[size]) {
      const LONG64 extra = call.second - plain[size][call.first];
      if (extra != 0) added[size][call.first] = extra;
    }
    for (const auto& call : plain[size]) {
      if (backup[size].count(call.first) == 0) added[size][call.first] = -call.second;
    }
  }
  EXPECT_EQ(added[0], added[1]);
  const Counts once = {{"OpenProcessToken", 1}, {"LookupPrivilegeValueW", 2},
                       {"AdjustTokenPrivileges", 2}};
  for (const auto& call : once) EXPECT_EQ(added[0][call.first], call.second) << call.first;
  // Per entry (each directory and its two files, on both sides): the report.
  const int entries = (dirs[1] - dirs[0]) * 3;
  LONG64 grown = 0;
  std::string table;
  for (const auto& call : plain[1]) {
    const LONG64 more = call.second - plain[0][call.first];
    grown += more;
    if (more != 0) {
      char line[128];
      snprintf(line, sizeof line, "  %s %.2f\n", call.first.c_str(),
               static_cast<double>(more) / entries);
      table += line;
    }
  }
  printf("calls per source entry on a rerun, without -b (and with it, the same):\n%s  total %.2f\n",
         table.c_str(), static_cast<double>(grown) / entries);
  std::string extra;
  for (const auto& call : added[0]) extra += " " + call.first + " " + std::to_string(call.second);
  printf("calls -b adds once per run:%s\n", extra.c_str());
}

}  // namespace

namespace {

DWORD PrivilegeAttributes(HANDLE token, const LUID& luid) {
  DWORD needed = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &needed);
  std::vector<char> block(needed);
  if (!GetTokenInformation(token, TokenPrivileges, block.data(), needed, &needed)) return ~0u;
  const auto* held = reinterpret_cast<const TOKEN_PRIVILEGES*>(block.data());
  for (DWORD i = 0; i < held->PrivilegeCount; ++i) {
    if (held->Privileges[i].Luid.LowPart == luid.LowPart &&
        held->Privileges[i].Luid.HighPart == luid.HighPart) {
      return held->Privileges[i].Attributes;
    }
  }
  return ~0u;  // not held
}

// The last test of this program: it removes the restore privilege from the
// program's own token for good. The layer asks for the backup privilege
// first, gets it, then finds the restore privilege missing: it names that
// one, puts the backup privilege back as it was, and nothing is opened.
TEST_F(BackupOpens, WithoutTheRestorePrivilegeNothingIsOpenedAndTheTokenIsAsItWas) {
  MakeTrees(1);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  LUID backup;
  LUID restore;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &backup));
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &restore));
  TOKEN_PRIVILEGES change;
  change.PrivilegeCount = 1;
  change.Privileges[0] = {backup, 0};  // held, not enabled
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &change, 0, nullptr, nullptr));
  change.Privileges[0] = {restore, SE_PRIVILEGE_REMOVED};
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &change, 0, nullptr, nullptr));
  ASSERT_EQ(PrivilegeAttributes(token, backup), 0u);
  ASSERT_EQ(PrivilegeAttributes(token, restore), ~0u);

  LPCSTR missing = nullptr;
  SetLastError(0);
  EXPECT_FALSE(EnableBackupPrivileges(&missing));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
  EXPECT_STREQ(missing, "SeRestorePrivilege");
  EXPECT_EQ(PrivilegeAttributes(token, backup), 0u) << "the backup privilege is left enabled";

  int status = -1;
  const Counts counts = Run({"-b", "-d"}, &status);
  EXPECT_EQ(status, kExitUsage);
  EXPECT_EQ(openCount.load(), 0) << "nothing is opened";
  EXPECT_EQ(counts.count("NtQueryDirectoryFile"), 0u);
  EXPECT_EQ(PrivilegeAttributes(token, backup), 0u);
  CloseHandle(token);
}

}  // namespace
