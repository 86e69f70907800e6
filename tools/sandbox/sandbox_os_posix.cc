#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sandbox_os.h"

#ifndef QUORVANE_SANDBOX_RETURNS
#define QUORVANE_SANDBOX_RETURNS "returns"
#endif

namespace sandbox {

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// POSIX paths are bytes: UTF-8 text is taken as it is, and so back.
std::filesystem::path PathFromUtf8(const std::string& text) { return text; }
std::string PathToUtf8(const std::filesystem::path& path) {
  return path.string();
}

std::filesystem::path DefaultCaDir() {
  const char* state = getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/')
    return std::filesystem::path(state) / "quorvane-sandbox";
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::filesystem::path(home) / ".local/state/quorvane-sandbox";
}

const char* DefaultCaDirHelp() {
  return "$XDG_STATE_HOME/quorvane-sandbox, or "
         "~/.local/state/quorvane-sandbox";
}

std::filesystem::path DefaultReturnsDir() { return QUORVANE_SANDBOX_RETURNS; }

bool CreatePrivateFile(const std::filesystem::path& path,
                       const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n =
        write(fd, content.data() + written, content.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  return close(fd) == 0 && written == content.size();
}

void PrepareForStop() {
  // The stop signals are taken by sigwait, never delivered to a server
  // thread, which inherit this mask.
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void WaitForStop() {
  const sigset_t signals = StopSignals();
  int received = 0;
  sigwait(&signals, &received);
}

// The HTTP library listens with a backlog of 5: eight clients connecting at
// once would see some of their connection requests dropped and retried a
// second later, which no real service does to them. Finds the listening
// socket on `port` among the open descriptors and raises its backlog.
void RaiseListenBacklog(int port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const int fd = atoi(entry->d_name);
    if (fd <= 2) continue;
    int listening = 0;
    socklen_t size = sizeof(listening);
    sockaddr_in addr{};
    socklen_t addr_size = sizeof(addr);
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
        listening &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_size) == 0 &&
        addr.sin_family == AF_INET && ntohs(addr.sin_port) == port) {
      listen(fd, SOMAXCONN);
    }
  }
  closedir(dir);
}

void Print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace sandbox
