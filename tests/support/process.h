// Child processes for tests: run a program to its end and collect what it
// wrote, or keep one running in the background (a server) until destroyed.
#ifndef QUORVANE_TESTS_SUPPORT_PROCESS_H_
#define QUORVANE_TESTS_SUPPORT_PROCESS_H_

#include <string>
#include <vector>

struct ProcessResult {
  int exit_code = -1;      // exit status, or -1 when killed by a signal
  int signal = 0;          // the signal that ended it, else 0
  bool timed_out = false;  // killed because it ran past the time limit
  std::string out;         // everything written to standard output
  std::string err;         // everything written to standard error
};

// Where a child's standard error goes.
enum class ErrorOutput {
  kPipe,             // a pipe, read into ProcessResult::err
  kTerminal,         // a pseudo-terminal, read into err as a terminal shows it
  kStalledTerminal,  // a pseudo-terminal that is full and never read
  kClosedPipe,       // a pipe whose reader was gone before the start
  kStalledPipe,      // a pipe that is full and never read
};

// How a run ended, for a failed expectation's message: the exit status,
// a signal or time limit that ended it, the start of its standard output
// and the end of its standard error.
std::string Describe(const ProcessResult& r);

// The lines of a program's output `text`, each without its LF or CR LF; a
// last line without a line end counts too.
std::vector<std::string> OutputLines(const std::string& text);

// Runs argv[0] with its arguments in `cwd` (empty: the current directory),
// a program of this build through the emulator of a cross build (Emulated),
// feeding `input` to its standard input, and waits at most `timeout_seconds`.
// Standard error goes where `error_output` says; err stays empty unless that
// is read.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::string& cwd = "",
                         const std::string& input = "",
                         int timeout_seconds = 120,
                         ErrorOutput error_output = ErrorOutput::kPipe);

// A program running in the background. The destructor ends it (SIGTERM,
// then SIGKILL) and waits for it.
class BackgroundProcess {
 public:
  // Starts argv (as RunProcess does), with SIGINT at its default; its
  // standard error goes to `err_file` when not empty.
  explicit BackgroundProcess(const std::vector<std::string>& argv,
                             const std::string& err_file = "");
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The next line of its standard output, without the line feed; empty when
  // none came within `timeout_seconds` or the output ended.
  std::string ReadLine(int timeout_seconds = 30);
  // Waits at most `timeout_seconds` for the program to end. True when it
  // has, with its wait status in *status when given; false when it still
  // runs (the destructor then ends it).
  bool WaitForExit(int timeout_seconds, int* status = nullptr);
  bool running() const { return pid_ > 0; }
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  std::string pending_;
};

#endif  // QUORVANE_TESTS_SUPPORT_PROCESS_H_
