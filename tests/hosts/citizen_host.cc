// A host that loads libQuorvane.so.1 with dlopen and does to a call what a
// careless host may: ends the calling thread inside its progress function,
// forks while another thread's call runs, closes the library during a call.
// Prints what each later call answered, one line each:
//   citizen_host LIBRARY HOME TOKEN thread-end  (pthread_exit in the progress)
//   citizen_host LIBRARY HOME TOKEN fork        (a child forked during a call)
//   citizen_host LIBRARY HOME TOKEN dlclose     (dlclose while a call waits)
//   citizen_host LIBRARY HOME TOKEN exec        (a program started while the
//                                                first query waits)
// A call that hangs is ended by the alarm (SIGALRM) of the test's bound.
#include <dlfcn.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "quorvane.h"

namespace {

typedef int (*ConvertFunction)(const char*, const char*, const char*,
                               const QuorvaneOptions*, char**, size_t*);
typedef void (*FreeFunction)(char*);

ConvertFunction g_convert = nullptr;
FreeFunction g_free = nullptr;
const char* g_home = nullptr;
const char* g_token = nullptr;

// Holds the progress function of a call until the main thread lets it go.
struct Park {
  std::mutex mutex;
  std::condition_variable changed;
  bool parked = false;
  bool released = false;
};
Park g_park;

int QUORVANE_CALL EndThread(void*, int, int, const char*) {
  pthread_exit(nullptr);
}

int QUORVANE_CALL Wait(void*, int, int, const char*) {
  std::unique_lock<std::mutex> lock(g_park.mutex);
  g_park.parked = true;
  g_park.changed.notify_all();
  g_park.changed.wait(lock, [] { return g_park.released; });
  return 0;
}

int g_progress_calls = 0;

// What the program started during the call runs: it counts the TCP sockets
// (IPv4 and IPv6, as /proc/net lists them) among the descriptors it got.
const char kCountConnections[] =
    "n=0; for f in /proc/$$/fd/*; do l=$(readlink \"$f\"); case $l in "
    "socket:*) i=${l#socket:[}; i=${i%]}; if cat /proc/net/tcp /proc/net/tcp6 "
    "2>/dev/null | grep -q \" $i \"; then n=$((n+1)); fi;; esac; done; "
    "echo \"child holds $n connection sockets\"";

// Starts the shell with kCountConnections from inside the call, at the
// progress call made while the first query waits (the second), and waits
// for it. The shell is the system's own, so that it runs under an
// emulator's user mode too.
int QUORVANE_CALL StartProgram(void*, int, int, const char*) {
  if (++g_progress_calls != 2) return 0;
  std::fflush(stdout);
  char sh[] = "sh", c[] = "-c";
  char* args[] = {sh, c, const_cast<char*>(kCountConnections), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, args, environ) != 0) {
    std::printf("posix_spawn failed\n");
    return 1;
  }
  int status = 0;
  waitpid(child, &status, 0);
  return 0;
}

void WaitUntilParked() {
  std::unique_lock<std::mutex> lock(g_park.mutex);
  g_park.changed.wait(lock, [] { return g_park.parked; });
}

void Release() {
  std::lock_guard<std::mutex> lock(g_park.mutex);
  g_park.released = true;
  g_park.changed.notify_all();
}

// One call of the sample return with `progress`; prints "NAME: result" and
// the reason's line, and flushes.
void Call(const char* name, QuorvaneProgress progress) {
  QuorvaneOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.flags = QUORVANE_UTF8 | QUORVANE_REASON;
  options.home = g_home;
  options.progress = progress;
  char* out = nullptr;
  size_t length = 0;
  const int ok =
      g_convert(g_token, "SAMPLE-2026-11", "10", &options, &out, &length);
  const std::string answer(out, length);
  g_free(out);
  std::string shown = answer;
  if (ok == 1) {
    shown = answer.find("zzsybsbSbbdxxVO") != std::string::npos ? "a document"
                                                                : "no document";
  } else {
    const size_t line = shown.find('\n');
    shown = line == std::string::npos ? "no reason" : shown.substr(line + 1);
  }
  std::printf("%s: %d %s\n", name, ok, shown.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: citizen_host LIBRARY HOME TOKEN SCENARIO\n");
    return 2;
  }
  alarm(60);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  g_convert =
      reinterpret_cast<ConvertFunction>(dlsym(library, "QuorvaneJsonToXmlEx"));
  g_free = reinterpret_cast<FreeFunction>(dlsym(library, "QuorvaneFree"));
  g_home = argv[2];
  g_token = argv[3];
  const std::string scenario = argv[4];
  if (scenario == "thread-end") {
    std::thread([] { Call("ended", EndThread); }).join();
    Call("after", nullptr);
    Call("again", nullptr);
  } else if (scenario == "fork") {
    std::thread call([] { Call("parent", Wait); });
    WaitUntilParked();
    const pid_t child = fork();
    if (child == 0) {
      alarm(20);
      Call("child", nullptr);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("child ended: %s %d\n", WIFEXITED(status) ? "exit" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    std::fflush(stdout);
    Release();
    call.join();
  } else if (scenario == "dlclose") {
    std::thread call([] { Call("during", Wait); });
    WaitUntilParked();
    std::printf("dlclose: %d\n", dlclose(library));
    std::fflush(stdout);
    Release();
    call.join();
  } else if (scenario == "exec") {
    Call("exec", StartProgram);
  } else {
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  return 0;
}
