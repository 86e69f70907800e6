#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "support/emulator.h"
#include "support/terminal.h"

namespace {

// The pointers lead into the strings of `argv`, which must outlive the result; execv needs the
// null at the end.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// O_CLOEXEC keeps stray pipe ends out of the executed program, where a write end would hold off
// end of file. The copies dup2 makes on 0, 1 and 2 do not carry the flag and stay open.
void MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& program,
                         const std::string& cwd, const std::string& input,
                         int timeout_seconds, ErrorOutput error_output) {
  const std::vector<std::string> argv = Emulated(program);
  int in[2], out[2], err[2];
  MakePipe(in);
  MakePipe(out);
  MakePipe(err);
  // The child's standard error when it is not the collected pipe err[].
  std::unique_ptr<PseudoTerminal> terminal;
  std::unique_ptr<Pipe> pipe;
  int child_err = err[1];
  switch (error_output) {
    case ErrorOutput::kPipe:
      break;
    case ErrorOutput::kTerminal:
    case ErrorOutput::kStalledTerminal:
      terminal = std::make_unique<PseudoTerminal>();
      if (error_output == ErrorOutput::kStalledTerminal) terminal->Fill();
      child_err = terminal->terminal();
      break;
    case ErrorOutput::kClosedPipe:
    case ErrorOutput::kStalledPipe:
      pipe = std::make_unique<Pipe>();
      if (error_output == ErrorOutput::kClosedPipe) {
        pipe->CloseReader();
      } else {
        pipe->Fill();
      }
      child_err = pipe->writer();
      break;
  }
  std::vector<char*> args = Argv(argv);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(child_err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // The parent ignores SIGPIPE (below) and an ignored signal stays ignored
    // across exec: the program must start with the default, or a test could
    // not see it die of a broken connection.
    signal(SIGPIPE, SIG_DFL);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // What the child writes to standard error is read from the terminal when
  // it is one; the collected pipe then ends at once.
  int err_read = err[0];
  if (terminal != nullptr) {
    terminal->CloseTerminal();
    if (error_output == ErrorOutput::kTerminal) {
      close(err[0]);
      err_read = terminal->reader();
    }
  }
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    (void)!write(in[1], input.data(), input.size());
  }
  close(in[1]);

  ProcessResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err_read, POLLIN, 0}};
  int open_fds = 2;
  char buffer[65536];
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        (i == 0 ? result.out : result.err)
            .append(buffer, static_cast<size_t>(n));
      } else {
        // The terminal's reader belongs to the terminal (EIO: its other
        // side is closed everywhere).
        if (terminal == nullptr || fds[i].fd != terminal->reader())
          close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0 && (terminal == nullptr || f.fd != terminal->reader()))
      close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& program,
                                     const std::string& err_file) {
  int out[2];
  MakePipe(out);
  const std::vector<std::string> argv = Emulated(program);
  std::vector<char*> args = Argv(argv);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], 1);
    if (!err_file.empty()) {
      int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 2);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // As from a terminal, whatever the test runner ignores: an interrupt
    // reaches the program.
    signal(SIGINT, SIG_DFL);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  pid_ = pid;
  out_fd_ = out[0];
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // 50 waits of 100 ms give the program about five seconds to end on SIGTERM.
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(100 * 1000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
}

bool BackgroundProcess::WaitForExit(int timeout_seconds, int* status) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (pid_ > 0) {
    int s = 0;
    if (waitpid(pid_, &s, WNOHANG) == pid_) {
      // The system may reuse a reaped process number, so the destructor must not signal it.
      pid_ = -1;
      if (status != nullptr) *status = s;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(50 * 1000);
  }
  return false;
}

std::string BackgroundProcess::ReadLine(int timeout_seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (true) {
    // One read can bring several lines or part of one: with "a\nb" pending, this call returns "a"
    // and "b" waits for the rest of its line.
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 || out_fd_ < 0) return std::string();
    struct pollfd fd = {out_fd_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(out_fd_, buffer, sizeof(buffer));
    if (n <= 0) return std::string();
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::string Describe(const ProcessResult& r) {
  std::string text = "exit " + std::to_string(r.exit_code);
  if (r.signal != 0) text += " (signal " + std::to_string(r.signal) + ")";
  if (r.timed_out) text += " (timed out)";
  text += ", out: " + r.out.substr(0, 500);
  // Keeps the last 3000 bytes: of 5000, those from offset 2000 on.
  text += ", stderr:\n" +
          r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
  return text;
}

std::vector<std::string> OutputLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}
