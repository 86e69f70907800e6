// guest_host: a Windows host of Quorvane.dll that does what integrators'
// hosts do to a DLL: calls it from a runtime of its own, leaves while a
// call runs, unloads it under a running call, and loads and frees it many
// times. It is built twice: static (guest_host_static.exe) and the MinGW
// default way (guest_host_dynamic.exe, which imports libgcc_s_dw2-1.dll and
// libstdc++-6.dll, as a Qt-for-MinGW program does).
//
//   guest_host call TOKEN SBBID [--libgcc-after | --verbatim]
//       One call; prints "result R, N bytes: TEXT" (TEXT: the failure
//       message in UTF-8, or nothing) and then "alive". --libgcc-after
//       loads libgcc_s_dw2-1.dll (beside the host) after Quorvane.dll.
//       --verbatim first gives the host the module path that Windows gives
//       a program started through "\\?\C:\...": Wine drops the prefix.
//   guest_host leave HOW TOKEN SBBID
//       Calls on a second thread; once the run log shows the first query
//       on its way, prints "leaving" and, as HOW says: "return" returns
//       from main (exit), "exit-process" calls ExitProcess, "free" calls
//       FreeLibrary, waits for the call and prints "call ended: result R".
//   guest_host cycles TOKEN SBBID CYCLES EVERY
//       CYCLES LoadLibrary/FreeLibrary cycles with a whole call in every
//       EVERY-th (all must succeed); prints the thread-local slot index,
//       the handle count and the private bytes after the first call and at
//       the end: "before: ..." and "after: ...".
//   guest_host small-stack TOKEN SBBID
//       Two calls from one thread whose stack is 64 KiB (reserved); prints
//       "call N: result R" for each.
//   guest_host terminate WHERE TOKEN SBBID
//       A second thread calls QuorvaneJsonToXmlEx; the host ends it with
//       TerminateThread where WHERE says: "progress", parked in its first
//       progress call; "query", while the first query waits (its second
//       progress call, made during the transfer, has come). Then two more
//       calls without a deadline; prints "after: result R: REASON" and
//       "again: ...".
//   guest_host notices COUNT
//       COUNT calls refused before any file is touched (a relative home),
//       each of which says so on standard error; prints "calls COUNT".
//
// Exit status 0 when the host did what it was asked; 1 on a fault (printed).

// windows.h first: the other two build on it.
// clang-format off
#include <windows.h>
#include <psapi.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvane.h"

namespace {

using JsonToXmlFn = bool (*)(const char*, const char*, const char*,
                             std::string*);

std::wstring ExeDir() {
  std::vector<wchar_t> buffer(32768);
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(),
                               static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), n);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

HMODULE LoadQuorvane(JsonToXmlFn* fn) {
  HMODULE module = LoadLibraryW((ExeDir() + L"Quorvane.dll").c_str());
  if (module == nullptr) {
    std::printf("LoadLibrary failed with error %lu\n", GetLastError());
    return nullptr;
  }
  *fn = reinterpret_cast<JsonToXmlFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "JsonToXml")));
  if (*fn == nullptr) {
    std::printf("no JsonToXml\n");
    FreeLibrary(module);
    return nullptr;
  }
  return module;
}

std::string GbkToUtf8(const std::string& gbk) {
  if (gbk.empty()) return gbk;
  const int n = MultiByteToWideChar(936, 0, gbk.data(),
                                    static_cast<int>(gbk.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()),
                      &wide[0], n);
  const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &out[0], m, nullptr, nullptr);
  return out;
}

// The failure message in UTF-8; a document is shown by its size only.
std::string Shown(bool ok, const std::string& out) {
  return ok ? std::string() : GbkToUtf8(out);
}

// Puts "\\?\" before the path in this program's own loader entry, where
// GetModuleFileNameW reads it, and prints the path it then gives.
bool MakeModulePathVerbatim() {
  static std::wstring verbatim;  // the entry points into it from now on
  std::wstring path = ExeDir();
  if (path.compare(0, 4, L"\\\\?\\") != 0) {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(),
                                       static_cast<DWORD>(buffer.size()));
    verbatim = L"\\\\?\\" + std::wstring(buffer.data(), n);
    PROCESS_BASIC_INFORMATION basic = {};
    NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation,
                              &basic, sizeof(basic), nullptr);
    LIST_ENTRY* head = &basic.PebBaseAddress->Ldr->InMemoryOrderModuleList;
    for (LIST_ENTRY* e = head->Flink; e != head; e = e->Flink) {
      LDR_DATA_TABLE_ENTRY* entry =
          CONTAINING_RECORD(e, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
      if (entry->DllBase != GetModuleHandleW(nullptr)) continue;
      entry->FullDllName.Buffer = &verbatim[0];
      entry->FullDllName.Length =
          static_cast<USHORT>(verbatim.size() * sizeof(wchar_t));
      entry->FullDllName.MaximumLength =
          static_cast<USHORT>(entry->FullDllName.Length + sizeof(wchar_t));
      break;
    }
    path = ExeDir();
  }
  const int n = WideCharToMultiByte(CP_UTF8, 0, path.data(),
                                    static_cast<int>(path.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                      &utf8[0], n, nullptr, nullptr);
  std::printf("host directory: %s\n", utf8.c_str());
  return path.compare(0, 4, L"\\\\?\\") == 0;
}

int Call(const char* token, const char* sbb_id, bool libgcc_after) {
  JsonToXmlFn fn = nullptr;
  HMODULE module = LoadQuorvane(&fn);
  if (module == nullptr) return 1;
  if (libgcc_after &&
      LoadLibraryW((ExeDir() + L"libgcc_s_dw2-1.dll").c_str()) == nullptr) {
    std::printf("libgcc_s_dw2-1.dll: error %lu\n", GetLastError());
    return 1;
  }
  std::string out = "left over";
  const bool ok = fn(token, sbb_id, "10", &out);
  std::printf("result %d, %zu bytes: %s\n", ok ? 1 : 0, out.size(),
              Shown(ok, out).c_str());
  std::printf("alive\n");
  std::fflush(stdout);
  FreeLibrary(module);
  return 0;
}

// True once a run-log file beside the host holds `text`.
bool RunLogHolds(const char* text) {
  const std::wstring dir = ExeDir() + L"Log\\Quorvane\\";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + L"*.log").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    HANDLE file =
        CreateFileW((dir + data.cFileName).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
      bytes.append(chunk, got);
    }
    CloseHandle(file);
    found = bytes.find(text) != std::string::npos;
  } while (!found && FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

struct CallArgs {
  JsonToXmlFn fn;
  const char* token;
  const char* sbb_id;
  bool ok = false;
  std::string out;
};

DWORD WINAPI CallThread(LPVOID p) {
  CallArgs* args = static_cast<CallArgs*>(p);
  args->ok = args->fn(args->token, args->sbb_id, "10", &args->out);
  return 0;
}

int Leave(const std::string& how, const char* token, const char* sbb_id) {
  if (how != "return" && how != "exit-process" && how != "free") {
    std::printf("unknown way to leave: %s\n", how.c_str());
    return 1;
  }
  CallArgs args;
  HMODULE module = LoadQuorvane(&args.fn);
  if (module == nullptr) return 1;
  args.token = token;
  args.sbb_id = sbb_id;
  HANDLE thread = CreateThread(nullptr, 0, CallThread, &args, 0, nullptr);
  if (thread == nullptr) {
    std::printf("CreateThread failed with error %lu\n", GetLastError());
    return 1;
  }
  // The first query is on its way once its log line is on disk.
  for (int i = 0; !RunLogHolds("taxTableJson"); ++i) {
    if (i == 600 || WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) {
      std::printf("the call did not reach its first query\n");
      return 1;
    }
    Sleep(100);
  }
  Sleep(500);
  std::printf("leaving\n");
  std::fflush(stdout);
  if (how == "return") return 0;
  if (how == "exit-process") ExitProcess(0);
  if (!FreeLibrary(module)) {
    std::printf("FreeLibrary failed with error %lu\n", GetLastError());
    return 1;
  }
  std::printf("freed\n");
  std::fflush(stdout);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  std::printf("call ended: result %d: %s\n", args.ok ? 1 : 0,
              Shown(args.ok, args.out).c_str());
  return 0;
}

// Handles open in the process, counted one by one: Wine's
// GetProcessHandleCount answers 0.
unsigned long CountedHandles() {
  unsigned long n = 0;
  for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++n;
  }
  return n;
}

// Committed private memory, summed over the address space: Wine's
// PrivateUsage answers 0.
unsigned long long CommittedPrivateBytes() {
  unsigned long long total = 0;
  MEMORY_BASIC_INFORMATION info;
  for (const char* at = nullptr;
       VirtualQuery(at, &info, sizeof(info)) == sizeof(info);
       at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) {
      total += info.RegionSize;
    }
    if (info.RegionSize == 0) break;
  }
  return total;
}

void PrintFigures(const char* when) {
  // The next free slot: a slot leaked by a load moves it up.
  const DWORD slot = TlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  PROCESS_MEMORY_COUNTERS_EX memory = {};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(),
                       reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                       sizeof(memory));
  std::printf(
      "%s: slot %lu, handles %lu (counted %lu), private bytes %lu "
      "(committed %llu)\n",
      when, slot, handles, CountedHandles(),
      static_cast<unsigned long>(memory.PrivateUsage), CommittedPrivateBytes());
  std::fflush(stdout);
}

int Cycles(const char* token, const char* sbb_id, int cycles, int every) {
  std::string first;
  for (int i = 1; i <= cycles; ++i) {
    JsonToXmlFn fn = nullptr;
    HMODULE module = LoadQuorvane(&fn);
    if (module == nullptr) {
      std::printf("at cycle %d\n", i);
      return 1;
    }
    if (every > 0 && (i == 1 || i % every == 0)) {
      std::string out;
      if (!fn(token, sbb_id, "10", &out)) {
        std::printf("cycle %d: call failed: %s\n", i, GbkToUtf8(out).c_str());
        return 1;
      }
      if (first.empty()) first = out;
      if (out != first) {
        std::printf("cycle %d: another document\n", i);
        return 1;
      }
    }
    if (!FreeLibrary(module)) {
      std::printf("cycle %d: FreeLibrary failed with error %lu\n", i,
                  GetLastError());
      return 1;
    }
    if (i == 1) PrintFigures("before");
    if (i % 500 == 0) PrintFigures(("cycle " + std::to_string(i)).c_str());
  }
  PrintFigures("after");
  std::printf("cycles %d, document %zu bytes\n", cycles, first.size());
  return 0;
}

using ConvertFn = int(QUORVANE_CALL*)(const char*, const char*, const char*,
                                      const QuorvaneOptions*, char**, size_t*);
using FreeFn = void(QUORVANE_CALL*)(char*);

struct EntryFns {
  ConvertFn convert = nullptr;
  FreeFn free = nullptr;
};

bool LoadEntry(EntryFns* fns) {
  JsonToXmlFn unused = nullptr;
  HMODULE module = LoadQuorvane(&unused);
  if (module == nullptr) return false;
  fns->convert = reinterpret_cast<ConvertFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "QuorvaneJsonToXmlEx")));
  fns->free = reinterpret_cast<FreeFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "QuorvaneFree")));
  if (fns->convert == nullptr || fns->free == nullptr) {
    std::printf("no C entry in Quorvane.dll\n");
    return false;
  }
  return true;
}

// One call of the C entry with `options` (UTF-8, with the reason); the
// answer's first line dropped for a failure: "result R: REASON".
std::string CallEntry(const EntryFns& fns, const char* token,
                      const char* sbb_id, QuorvaneOptions options) {
  options.size = sizeof(options);
  options.flags = QUORVANE_UTF8 | QUORVANE_REASON;
  char* out = nullptr;
  size_t length = 0;
  const int result = fns.convert(token, sbb_id, "10", &options, &out, &length);
  std::string answer(out, length);
  fns.free(out);
  const size_t line = answer.find('\n');
  if (result == 1) {
    answer = answer.find("zzsybsbSbbdxxVO") != std::string::npos
                 ? "a document"
                 : "no document";
  } else if (line != std::string::npos) {
    answer = answer.substr(line + 1);
  }
  return "result " + std::to_string(result) + ": " + answer;
}

struct SmallStackArgs {
  JsonToXmlFn fn;
  const char* token;
  const char* sbb_id;
};

// How deep below the calling frame the calls may go: a 64 KiB thread
// also holds its start's frames and the guard page.
constexpr size_t kAllowed = 56 * 1024;

DWORD WINAPI TwoCalls(LPVOID p) {
  SmallStackArgs* args = static_cast<SmallStackArgs*>(p);
  // The stack below this frame painted, a page after another downwards as
  // the guard page lets it grow, as far as the reservation goes (Wine
  // reserves at least 1 MiB whatever is asked for; Windows the 64 KiB): the
  // deepest byte the calls changed shows how deep they went.
  volatile unsigned char* const top =
      static_cast<volatile unsigned char*>(__builtin_frame_address(0)) - 512;
  MEMORY_BASIC_INFORMATION region = {};
  VirtualQuery(const_cast<unsigned char*>(top), &region, sizeof(region));
  const size_t reserved = static_cast<size_t>(
      top - static_cast<volatile unsigned char*>(region.AllocationBase));
  const size_t painted =
      reserved > 16 * 1024 ? std::min<size_t>(reserved - 16 * 1024, 256 * 1024)
                           : 0;
  for (size_t i = 0; i < painted; ++i) top[-static_cast<ptrdiff_t>(i)] = 0xA5;
  for (int i = 1; i <= 2; ++i) {
    std::string out;
    const bool ok = args->fn(args->token, args->sbb_id, "10", &out);
    std::printf("call %d: result %d\n", i, ok ? 1 : 0);
    std::fflush(stdout);
  }
  size_t deepest = 0;
  for (size_t i = painted; i-- > 0;) {
    if (top[-static_cast<ptrdiff_t>(i)] != 0xA5) {
      deepest = i + 1;
      break;
    }
  }
  if (deepest <= kAllowed) {
    std::printf("stack within 56 KiB: yes\n");
  } else {
    std::printf("stack within 56 KiB: no, %zu bytes\n", deepest);
  }
  return 0;
}

int SmallStack(const char* token, const char* sbb_id) {
  SmallStackArgs args = {nullptr, token, sbb_id};
  if (LoadQuorvane(&args.fn) == nullptr) return 1;
  HANDLE thread = CreateThread(nullptr, 64 * 1024, TwoCalls, &args,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    std::printf("CreateThread failed with error %lu\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(thread, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  std::printf("thread ended: 0x%lx\n", code);
  return 0;
}

struct TerminateArgs {
  EntryFns fns;
  const char* token;
  const char* sbb_id;
  bool in_query;   // end it during the first query, not in the function
  HANDLE reached;  // set where the thread is to be ended
  int calls = 0;   // progress calls so far
};

int QUORVANE_CALL ParkOrSignal(void* context, int, int, const char*) {
  TerminateArgs* args = static_cast<TerminateArgs*>(context);
  ++args->calls;
  if (!args->in_query) {
    SetEvent(args->reached);
    Sleep(INFINITE);
  }
  // Called again while the first query's transfer waits.
  if (args->calls == 2) SetEvent(args->reached);
  return 0;
}

DWORD WINAPI CallWithProgress(LPVOID p) {
  TerminateArgs* args = static_cast<TerminateArgs*>(p);
  QuorvaneOptions options;
  std::memset(&options, 0, sizeof(options));
  options.progress = ParkOrSignal;
  options.context = args;
  CallEntry(args->fns, args->token, args->sbb_id, options);
  return 0;
}

int Terminate(const std::string& where, const char* token, const char* sbb_id) {
  if (where != "progress" && where != "query") return 2;
  TerminateArgs args;
  if (!LoadEntry(&args.fns)) return 1;
  args.token = token;
  args.sbb_id = sbb_id;
  args.in_query = where == "query";
  args.reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, CallWithProgress, &args, 0, nullptr);
  if (thread == nullptr ||
      WaitForSingleObject(args.reached, 60000) != WAIT_OBJECT_0) {
    std::printf("the call did not get where it is to be ended\n");
    return 1;
  }
  if (args.in_query) Sleep(300);  // back inside the transfer
  TerminateThread(thread, 9);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  std::printf("terminated\n");
  std::fflush(stdout);
  QuorvaneOptions options;
  std::memset(&options, 0, sizeof(options));
  for (const char* name : {"after", "again"}) {
    std::printf("%s: %s\n", name,
                CallEntry(args.fns, token, sbb_id, options).c_str());
    std::fflush(stdout);
  }
  return 0;
}

int Notices(int count) {
  EntryFns fns;
  if (!LoadEntry(&fns)) return 1;
  QuorvaneOptions options;
  std::memset(&options, 0, sizeof(options));
  options.home = "relative";
  for (int i = 0; i < count; ++i) CallEntry(fns, "t", "s", options);
  std::printf("calls %d\n", count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "call" && (argc == 4 || argc == 5)) {
    const std::string option = argc == 5 ? argv[4] : "";
    if (option == "--verbatim" && !MakeModulePathVerbatim()) {
      std::printf("the module path stayed without \\\\?\\\n");
      return 1;
    }
    if (!option.empty() && option != "--verbatim" &&
        option != "--libgcc-after") {
      return 2;
    }
    return Call(argv[2], argv[3], option == "--libgcc-after");
  }
  if (mode == "leave" && argc == 5) return Leave(argv[2], argv[3], argv[4]);
  if (mode == "cycles" && argc == 6) {
    return Cycles(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (mode == "small-stack" && argc == 4) return SmallStack(argv[2], argv[3]);
  if (mode == "terminate" && argc == 5) {
    return Terminate(argv[2], argv[3], argv[4]);
  }
  if (mode == "notices" && argc == 3) return Notices(std::atoi(argv[2]));
  std::fprintf(
      stderr,
      "usage: guest_host call TOKEN SBBID [--libgcc-after|--verbatim]\n"
      "       guest_host small-stack TOKEN SBBID\n"
      "       guest_host terminate progress|query TOKEN SBBID\n"
      "       guest_host notices COUNT\n"
      "       guest_host leave return|exit-process|free TOKEN SBBID\n"
      "       guest_host cycles TOKEN SBBID CYCLES EVERY\n");
  return 2;
}
