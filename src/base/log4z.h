// The logging component: the main logger (number kMainLogger, named
// "Main"), whose lines a writer thread of its own puts into files
// (and onto standard error, when a person reads it there).
//
// A caller asks PreCheck whether a line would be written, makes the line
// (MakeLine stamps the header), fills in its text and hands it over with
// PushLine; from there the line waits in a queue until the writer thread
// takes it. Start creates the writer thread, Stop drains the queue and joins
// it, so every line pushed before Stop is in its file when Stop returns.
// Start and Stop may alternate any number of times.
//
// Line layout (8192 bytes at most, always complete):
//   2024-03-05 07:08:09.010 [0042] LOG_ALARM text run_log.cc:81\r\n
// File name, in the logger's directory, opened when the first line comes:
//   <exe base name>_<logger name>_<YYYYMMDDhhmm>_<pid, 6 digits>_<index>.log
//   e.g. host_Main_202403050708_004711_000.log
// The index is 0 for the first file of a day and counts up each time a file
// has taken more than the size limit. A file of the same name (the same
// minute) is continued when it is this process's owner's regular file with
// one link; a name that holds anything else is passed over for the next
// index. Never through a link, and held against another process's deletion
// while open (see platform::FileMode::kAppendHeld).
//
// The directory of a logger's files is made by the writer below a base
// directory, one component at a time, never through a link (see
// platform::MakeDirectories): a link there drops the lines as a directory
// that cannot be made does.
//
// Fixed behaviour of the logger: lines go to files and end with the
// source file's base name and line number; no month subdirectories; old
// files are never deleted here. Failures (a directory that cannot be made,
// a file that cannot be opened, a full disk, a conversion the platform
// refuses) drop lines and are counted (DroppedLines); nothing is thrown to
// the caller, and the next line tries again: a file that failed a write is
// closed and reopened for the next line.
//
// Standard error is a courtesy: the console copy of a line goes there only
// when it is a terminal (a console on Windows), never into a pipe or a
// file, and is written without waiting; a copy the terminal cannot take at
// once is dropped and counted (DroppedConsoleCopies), and the file still
// gets the line. The writer thread never takes SIGPIPE.
#ifndef QUORVANE_BASE_LOG4Z_H_
#define QUORVANE_BASE_LOG4Z_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace log4z {

enum LogLevel : int {
  kLevelTrace = 0,
  kLevelDebug = 1,
  kLevelInfo = 2,
  kLevelWarn = 3,
  kLevelError = 4,
  kLevelAlarm = 5,
  kLevelFatal = 6,
};
constexpr int kLevelCount = 7;

// The nine-character name a line shows for `level` ("LOG_INFO ", ...);
// nullptr for a number outside 0..6.
const char* LevelName(int level);

// True when `name` has the form of this component's file names,
// <process>_<logger>_<YYYYMMDDhhmm>_<pid>_<index>.log with a non-empty
// process and logger name, twelve digits of time, at least six of pid and
// three of index: "host_Main_202403050708_004711_000.log" does,
// "myproduct-2026-12-01.log" does not.
bool IsLogFileName(const std::wstring& name);

// The name the log's files begin with: the host executable's file name
// without directory and extension, as the system gives it ("python3" for
// /usr/bin/python3, "app" for C:\Host\app.exe); "process" when the platform
// cannot tell.
std::wstring ProcessName();

constexpr int kMainLogger = 0;  // named "Main", always there
constexpr size_t kLineBufferSize = 8192;
constexpr uint64_t kDefaultLimitSize = 100ull << 20;  // bytes per file
constexpr size_t kQueueCapacity = 1024;  // PushLine waits when this is full

// One line on its way to a file. MakeLine writes the header; the caller
// appends the text; PushLine adds the suffix and queues it.
class CLogLine {
 public:
  // Copies as much of data[0..size) as fits after what the line holds
  // (room()); returns the number of bytes taken.
  size_t Append(const char* data, size_t size);
  // Bytes the text may still take. PushLine may cut the text further so
  // that the file and line suffix and CR LF fit the buffer.
  size_t room() const;
  // The bytes of the line so far (header, then text).
  const char* data() const { return buffer_; }
  size_t size() const { return length_; }
  int logger() const { return logger_; }
  int level() const { return level_; }

 private:
  friend class CLogManager;
  CLogLine(int logger, int level) : logger_(logger), level_(level) {}

  int logger_;
  int level_;
  size_t header_length_ = 0;
  size_t length_ = 0;
  char buffer_[kLineBufferSize];
};

// Sees every line on the writer thread just before it goes to its file.
// Tests use one to hold the writer back and to record what it took.
class CLineSink {
 public:
  virtual ~CLineSink() = default;
  // `data` holds the complete line (CR LF included). Must not call Stop.
  virtual void OnLine(int logger, const char* data, size_t size) = 0;
};

class CLogManager {
 public:
  // The process's manager, made at its first use. No static destructor of
  // its own ends it: the library's unload does (platform::AtUnload), with
  // ReleaseInstance. At a Windows process exit it is left as it is: the
  // lines still queued then are not written, and the files hold what was
  // written before.
  static CLogManager& Instance();
  // Stops (queue drained, writer joined) and destroys the manager
  // Instance() made, if any; the next Instance() makes a new one. Called at
  // the library's unload. REQUIRES: no other thread uses the manager.
  static void ReleaseInstance();

  CLogManager();
  // Stop()s the manager.
  ~CLogManager();
  CLogManager(const CLogManager&) = delete;
  CLogManager& operator=(const CLogManager&) = delete;

  // Directory of the logger's files: `below` ('/' or '\' between its
  // names, such as "Log/Quorvane") under the directory `base`, wide paths
  // in the platform's lossless form (never GBK text). The writer makes the
  // missing components of `below` and refuses a link at any of them;
  // `base` is taken as the system resolves it. A changed directory takes
  // effect with the next line. False for an unknown logger.
  bool SetLoggerPath(int logger, const std::wstring& base,
                     const std::wstring& below);
  // Opens the logger's file now, on the calling thread, as the writer would
  // open it for the next line (its directory made, never through a link),
  // so that the caller learns at once whether the lines can go there. True
  // when the file is open; the writer goes on with it. False, with the
  // reason in *why (UTF-8, for people): the directory that failed and why
  // (platform::DirectoryErrorText), "/opt/host/Log: is not a directory", or
  // the file's path and why, "/opt/host/Log/Quorvane/h_Main_..._000.log:
  // Permission denied".
  // REQUIRES: stopped; `why` not null.
  bool OpenLoggerFile(int logger, std::string* why);
  // Lines below `level` are refused. False for an unknown logger or level.
  bool SetLoggerLevel(int logger, int level);
  // Display on (the default): each line is also copied to standard error
  // when that is a terminal (see above).
  bool SetLoggerDisplay(int logger, bool on);
  // A file that has taken more than `bytes` is followed by the next index
  // at the next line (default kDefaultLimitSize). False for an unknown
  // logger or zero bytes.
  bool SetLoggerLimitSize(int logger, uint64_t bytes);
  // Installs a sink (not owned; nullptr removes it). REQUIRES: stopped.
  void SetSink(CLineSink* sink);

  // Starts the writer thread. True when running afterwards (also when it
  // already was); false when no thread could be made.
  bool Start();
  // Refuses further lines, writes every queued line, closes the files and
  // joins the writer. A no-op when not running. REQUIRES: not on the writer
  // thread (not from a CLineSink).
  void Stop();
  // Lines handed to PushLine while running that did not reach their file,
  // since the manager was made. A line the writer put into a file's buffer
  // counts once the flush that should have written it fails. Complete for
  // the lines pushed before a Stop when that Stop has returned.
  uint64_t DroppedLines() const {
    return dropped_lines_.load(std::memory_order_acquire);
  }
  // Console copies the terminal could not take at once, since the manager
  // was made; their lines still went to their files. Complete for the
  // lines pushed before a Stop when that Stop has returned.
  uint64_t DroppedConsoleCopies() const {
    return dropped_console_copies_.load(std::memory_order_acquire);
  }

  // True when a line of `level` for `logger` would be written now: the
  // manager runs, the logger exists and the level is at least the logger's.
  bool PreCheck(int logger, int level) const;
  // A line for `logger` at `level` holding the header (local time, calling
  // thread, level name); nullptr for an unknown logger or level, or when
  // no memory is left.
  std::unique_ptr<CLogLine> MakeLine(int logger, int level);
  // Adds " <base name of file>:<line_number>" and CR LF, cutting the text
  // where the buffer ends, and queues the line. Dropped when the manager
  // is not running (or `line` is null). Waits while the queue is full.
  void PushLine(std::unique_ptr<CLogLine> line, const char* file,
                int line_number);

 private:
  // What the writer needs of the logger's settings, copied per batch.
  struct Settings {
    std::string name;
    std::wstring base;
    std::wstring below;
    unsigned path_generation = 0;
    bool display = true;
    uint64_t limit = kDefaultLimitSize;
  };
  struct Logger {
    Settings settings;                    // guarded by mutex_
    std::atomic<int> level{kLevelDebug};  // read without it

    // The writer thread's own.
    std::FILE* file = nullptr;
    uint64_t written = 0;
    uint64_t unflushed = 0;  // lines in the file's buffer since the flush
    unsigned open_generation = 0;
    bool dated = false;  // file_year.. hold the day of the last file
    int file_year = 0, file_month = 0, file_day = 0;
    unsigned index = 0;
  };
  bool ValidLogger(int logger) const;
  void WriterLoop();
  // True when the line went into its file (or its file's buffer). The
  // console copy goes to `console` when it is not null.
  bool WriteLine(const CLogLine& line, const Settings& settings,
                 platform::Console* console);
  // Opens the logger's file when it has none or must move on to another;
  // on failure says why in *why when it is given (see OpenLoggerFile).
  bool EnsureFile(Logger& logger, const Settings& settings,
                  std::string* why = nullptr);
  // Flushes or closes the logger's file; on failure the lines of its buffer
  // are counted as dropped, and a failed flush closes the file.
  void FlushFile(Logger& logger);
  void CloseFile(Logger& logger);
  // Closes a file whose stream failed, counting its buffer's lines.
  void DropFile(Logger& logger);
  void CountDropped(uint64_t lines);

  std::mutex control_mutex_;  // serialises Start and Stop
  std::thread writer_;

  mutable std::mutex mutex_;       // the queue, the flags and logger settings
  std::condition_variable ready_;  // a line or the stop request came
  std::condition_variable not_full_;  // the writer took the queue
  std::deque<std::unique_ptr<CLogLine>> queue_;
  bool stopping_ = false;
  std::atomic<bool> accepting_{false};
  CLineSink* sink_ = nullptr;

  Logger main_;
  std::atomic<uint64_t> dropped_lines_{0};
  std::atomic<uint64_t> dropped_console_copies_{0};
};

}  // namespace log4z

#endif  // QUORVANE_BASE_LOG4Z_H_
