#include "support/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

void SetNonBlocking(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Writes into `fd` until it takes nothing more, not even a byte. The kernel
// moves a terminal's bytes on to its reader a little later, which frees room
// again: a full buffer is one that stays full for a while.
size_t FillDescriptor(int fd) {
  SetNonBlocking(fd, true);
  const std::string chunk(4096, 'f');
  size_t taken = 0;
  for (int quiet_rounds = 0; quiet_rounds < 3;) {
    bool took = false;
    // A terminal that refuses a large write may still take a small one.
    for (size_t size : {4096, 256, 16, 1}) {
      for (;;) {
        const ssize_t n = write(fd, chunk.data(), size);
        if (n <= 0) break;
        taken += static_cast<size_t>(n);
        took = true;
      }
    }
    quiet_rounds = took ? 0 : quiet_rounds + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // The descriptor is shared with the programs that inherit it.
  SetNonBlocking(fd, false);
  return taken;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  reader_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (reader_ < 0 || grantpt(reader_) != 0 || unlockpt(reader_) != 0) {
    CloseFd(reader_);
    throw std::runtime_error("no pseudo-terminal");
  }
  char name[128];
  if (ptsname_r(reader_, name, sizeof(name)) != 0 ||
      (terminal_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
    CloseFd(reader_);
    throw std::runtime_error("no pseudo-terminal");
  }
  struct termios raw;
  tcgetattr(terminal_, &raw);
  cfmakeraw(&raw);
  tcsetattr(terminal_, TCSANOW, &raw);
}

PseudoTerminal::~PseudoTerminal() {
  if (reading_.joinable()) StopReading();
  CloseFd(terminal_);
  CloseFd(reader_);
}

void PseudoTerminal::StartReading() {
  stop_ = false;
  reading_ = std::thread([this] {
    while (!stop_) read_ += ReadAvailable(20);
  });
}

std::string PseudoTerminal::StopReading() {
  stop_ = true;
  reading_.join();
  // What the kernel still holds for the reader.
  read_ += ReadAvailable();
  return read_;
}

void PseudoTerminal::CloseTerminal() { CloseFd(terminal_); }

void PseudoTerminal::CloseReader() { CloseFd(reader_); }

size_t PseudoTerminal::Fill() { return FillDescriptor(terminal_); }

std::string PseudoTerminal::ReadAvailable(int quiet_ms) {
  std::string text;
  char buffer[65536];
  for (;;) {
    struct pollfd fd = {reader_, POLLIN, 0};
    if (poll(&fd, 1, quiet_ms) <= 0 || (fd.revents & POLLIN) == 0) break;
    const ssize_t n = read(reader_, buffer, sizeof(buffer));
    if (n <= 0) break;  // EIO: every copy of the terminal's side is closed
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

Pipe::Pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  reader_ = fds[0];
  writer_ = fds[1];
}

Pipe::~Pipe() {
  CloseFd(reader_);
  CloseFd(writer_);
}

void Pipe::CloseReader() { CloseFd(reader_); }

size_t Pipe::Fill() { return FillDescriptor(writer_); }

StandardErrorTo::StandardErrorTo(int fd) {
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
}

StandardErrorTo::~StandardErrorTo() {
  std::fflush(stderr);
  if (saved_ >= 0) {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
}
