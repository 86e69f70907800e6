// Terminals and pipes that tests put where standard error goes: a pseudo-
// terminal (what a program sees when a person runs it in a terminal), read
// or left unread, and this process's standard error moved to any of them.
//
//   PseudoTerminal terminal;
//   {
//     StandardErrorTo redirect(terminal.terminal());
//     ... code that writes to standard error ...
//   }
//   std::string text = terminal.ReadAvailable();
#ifndef QUORVANE_TESTS_SUPPORT_TERMINAL_H_
#define QUORVANE_TESTS_SUPPORT_TERMINAL_H_

#include <atomic>
#include <string>
#include <thread>

class PseudoTerminal {
 public:
  // A new pair in raw mode: bytes written to terminal() reach the reading
  // side unchanged (no LF to CR LF). Throws std::runtime_error when the
  // system has no pseudo-terminals.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The terminal's side, for a program's standard error (blocking).
  int terminal() const { return terminal_; }
  // The reading side, which a terminal emulator would read.
  int reader() const { return reader_; }
  // Closes this object's descriptor of the terminal's side (after a child
  // has its own copy), so that the reader sees the end once the child ends.
  void CloseTerminal();
  // Closes the reading side, as when a terminal window is closed: writes to
  // the terminal then fail.
  void CloseReader();

  // Writes to the terminal until it takes nothing more, as a terminal whose
  // reader has stopped reading; returns the bytes it took. The terminal's
  // descriptor stays blocking.
  size_t Fill();
  // What the terminal got and nobody has read yet: reads until nothing
  // more has come for `quiet_ms` milliseconds.
  std::string ReadAvailable(int quiet_ms = 200);
  // Reads on a thread of its own from now on, as a terminal emulator does,
  // so that writers are never held; StopReading returns all it read.
  void StartReading();
  std::string StopReading();

 private:
  int reader_ = -1;
  int terminal_ = -1;
  std::thread reading_;
  std::atomic<bool> stop_{false};
  std::string read_;
};

// A pipe whose reader is gone (a host that closed the other end), or one
// nobody reads whose buffer is full.
class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int reader() const { return reader_; }
  int writer() const { return writer_; }
  void CloseReader();
  // Fills the pipe's buffer; the writer's descriptor stays blocking.
  size_t Fill();

 private:
  int reader_ = -1;
  int writer_ = -1;
};

// This process's standard error (descriptor 2) goes to `fd` while the
// object lives; the C library's stream is flushed on both changes.
class StandardErrorTo {
 public:
  explicit StandardErrorTo(int fd);
  ~StandardErrorTo();
  StandardErrorTo(const StandardErrorTo&) = delete;
  StandardErrorTo& operator=(const StandardErrorTo&) = delete;

 private:
  int saved_ = -1;
};

#endif  // QUORVANE_TESTS_SUPPORT_TERMINAL_H_
