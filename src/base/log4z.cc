#include "base/log4z.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"

namespace log4z {

namespace {

constexpr const char* kLevelNames[kLevelCount] = {
    "LOG_TRACE", "LOG_DEBUG", "LOG_INFO ", "LOG_WARN ",
    "LOG_ERROR", "LOG_ALARM", "LOG_FATAL",
};

constexpr const wchar_t kDefaultBase[] = L".";
constexpr const wchar_t kDefaultBelow[] = L"log";
constexpr const wchar_t kUnknownProcess[] = L"process";
constexpr const char kLineEnd[] = "\r\n";
// Names a file is tried under, index after index, before its lines drop.
constexpr int kNameAttempts = 16;
constexpr size_t kLineEndSize = 2;

// The part of a path after its last separator.
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

// "<process>_<logger>_<YYYYMMDDhhmm>_<pid>_<index>.log". The process name
// stays wide (it is part of a path); the logger name is GBK text.
std::wstring FileName(const std::wstring& process, const std::string& logger,
                      const std::tm& t, uint32_t pid, unsigned index) {
  char stamp[64];
  int n =
      std::snprintf(stamp, sizeof(stamp), "_%04d%02d%02d%02d%02d_%06u_%03u.log",
                    t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                    t.tm_min, pid, index);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(stamp)) return std::wstring();
  return process + L"_" +
         platform::Current()->NarrowToWide(logger, platform::CodePage::kGbk) +
         std::wstring(stamp, stamp + n);
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Moves `end` back over the digits before it; true when there were at
// least `least` (and, when `exactly`, no more).
bool DigitsBefore(const std::wstring& s, size_t* end, size_t least,
                  bool exactly) {
  size_t start = *end;
  while (start > 0 && IsDigit(s[start - 1])) --start;
  const size_t n = *end - start;
  if (n < least || (exactly && n != least)) return false;
  *end = start;
  return true;
}

}  // namespace

bool IsLogFileName(const std::wstring& name) {
  static const std::wstring kSuffix = L".log";
  if (name.size() <= kSuffix.size() ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) !=
          0) {
    return false;
  }
  // From the end: _<index>, _<pid>, _<time>, then <process>_<logger>.
  size_t end = name.size() - kSuffix.size();
  const size_t digits[][2] = {{3, 0}, {6, 0}, {12, 1}};
  for (const auto& d : digits) {
    if (!DigitsBefore(name, &end, d[0], d[1] != 0) || end == 0 ||
        name[end - 1] != L'_') {
      return false;
    }
    --end;
  }
  // A logger name after the last '_' and a process name before it.
  const size_t last = name.rfind(L'_', end == 0 ? 0 : end - 1);
  return last != std::wstring::npos && last > 0 && last + 1 < end;
}

std::wstring ProcessName() {
  std::wstring path = platform::Current()->ExecutablePath();
  size_t slash = path.find_last_of(L"/\\");
  std::wstring name =
      slash == std::wstring::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  if (name.empty()) return kUnknownProcess;
  return name;
}

const char* LevelName(int level) {
  if (level < 0 || level >= kLevelCount) return nullptr;
  return kLevelNames[level];
}

// ---------------------------------------------------------------------------
// CLogLine

size_t CLogLine::room() const {
  // CR LF always fits; PushLine makes room for the suffix.
  return kLineBufferSize - kLineEndSize - length_;
}

size_t CLogLine::Append(const char* data, size_t size) {
  size_t n = std::min(size, room());
  if (n > 0) std::memcpy(buffer_ + length_, data, n);
  length_ += n;
  return n;
}

// ---------------------------------------------------------------------------
// CLogManager

namespace {

// The manager of Instance(). A pointer and a lock with nothing to destroy:
// a static destructor that stopped the manager would join a writer thread
// that a Windows process exit has already ended, and wait forever.
std::atomic<CLogManager*> g_instance{nullptr};
std::mutex g_instance_mutex;

}  // namespace

CLogManager& CLogManager::Instance() {
  CLogManager* manager = g_instance.load(std::memory_order_acquire);
  if (manager != nullptr) return *manager;
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  manager = g_instance.load(std::memory_order_relaxed);
  if (manager == nullptr) {
    manager = new CLogManager();
    platform::AtUnload(&CLogManager::ReleaseInstance);
    g_instance.store(manager, std::memory_order_release);
  }
  return *manager;
}

void CLogManager::ReleaseInstance() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  CLogManager* manager = g_instance.load(std::memory_order_relaxed);
  if (manager == nullptr) return;
  g_instance.store(nullptr, std::memory_order_release);
  delete manager;
}

CLogManager::CLogManager() {
  main_.settings.name = "Main";
  main_.settings.base = kDefaultBase;
  main_.settings.below = kDefaultBelow;
}

CLogManager::~CLogManager() { Stop(); }

bool CLogManager::ValidLogger(int logger) const {
  return logger == kMainLogger;
}

bool CLogManager::SetLoggerPath(int logger, const std::wstring& base,
                                const std::wstring& below) {
  if (!ValidLogger(logger)) return false;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    Settings& l = main_.settings;
    if (l.base != base || l.below != below) {
      l.base = base;
      l.below = below;
      ++l.path_generation;
    }
  } catch (...) {
    return false;
  }
  return true;
}

bool CLogManager::SetLoggerLevel(int logger, int level) {
  if (!ValidLogger(logger) || LevelName(level) == nullptr) return false;
  main_.level.store(level, std::memory_order_release);
  return true;
}

bool CLogManager::SetLoggerDisplay(int logger, bool on) {
  if (!ValidLogger(logger)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  main_.settings.display = on;
  return true;
}

bool CLogManager::SetLoggerLimitSize(int logger, uint64_t bytes) {
  if (!ValidLogger(logger) || bytes == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  main_.settings.limit = bytes;
  return true;
}

void CLogManager::SetSink(CLineSink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = sink;
}

bool CLogManager::Start() {
  std::lock_guard<std::mutex> control(control_mutex_);
  if (writer_.joinable()) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  try {
    writer_ = std::thread(&CLogManager::WriterLoop, this);
  } catch (...) {
    return false;
  }
  accepting_.store(true, std::memory_order_release);
  return true;
}

void CLogManager::Stop() {
  std::lock_guard<std::mutex> control(control_mutex_);
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Under the queue's lock: no line can be queued after the writer has
    // seen the request, so its last batch is the end of the queue.
    accepting_.store(false, std::memory_order_release);
    stopping_ = true;
  }
  ready_.notify_all();
  not_full_.notify_all();
  writer_.join();
}

bool CLogManager::PreCheck(int logger, int level) const {
  if (!accepting_.load(std::memory_order_acquire)) return false;
  if (!ValidLogger(logger) || LevelName(level) == nullptr) return false;
  return level >= main_.level.load(std::memory_order_acquire);
}

std::unique_ptr<CLogLine> CLogManager::MakeLine(int logger, int level) {
  if (!ValidLogger(logger) || LevelName(level) == nullptr) return nullptr;
  std::unique_ptr<CLogLine> line;
  try {
    line.reset(new CLogLine(logger, level));
    platform::Platform* p = platform::Current();
    std::tm t{};
    int milliseconds = 0;
    p->CurrentLocalTime(&t, &milliseconds);
    int n = std::snprintf(line->buffer_, kLineBufferSize,
                          "%04d-%02d-%02d %02d:%02d:%02d.%03d [%04u] %s ",
                          t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                          t.tm_min, t.tm_sec, milliseconds,
                          p->CurrentThreadId(), LevelName(level));
    if (n < 0) return nullptr;
    line->header_length_ = static_cast<size_t>(n);
    line->length_ = line->header_length_;
  } catch (...) {
    return nullptr;
  }
  return line;
}

void CLogManager::PushLine(std::unique_ptr<CLogLine> line, const char* file,
                           int line_number) {
  if (line == nullptr || !accepting_.load(std::memory_order_acquire)) return;
  try {
    // " base.cc:81", cut only when even an empty text leaves no room for it.
    std::string suffix = " ";
    suffix += BaseName(file != nullptr ? file : "");
    suffix += ':';
    suffix += std::to_string(line_number);
    const size_t tail_room =
        kLineBufferSize - line->header_length_ - kLineEndSize;
    if (suffix.size() > tail_room) suffix.resize(tail_room);
    const size_t tail = suffix.size() + kLineEndSize;
    if (line->length_ + tail > kLineBufferSize)
      line->length_ = kLineBufferSize - tail;
    std::memcpy(line->buffer_ + line->length_, suffix.data(), suffix.size());
    line->length_ += suffix.size();
    std::memcpy(line->buffer_ + line->length_, kLineEnd, kLineEndSize);
    line->length_ += kLineEndSize;

    std::unique_lock<std::mutex> lock(mutex_);
    not_full_.wait(lock, [this] {
      return queue_.size() < kQueueCapacity ||
             !accepting_.load(std::memory_order_relaxed);
    });
    if (!accepting_.load(std::memory_order_relaxed)) return;
    queue_.push_back(std::move(line));
    lock.unlock();
    ready_.notify_one();
  } catch (...) {
    // The line is lost; the caller goes on.
    CountDropped(1);
  }
}

void CLogManager::WriterLoop() {
  platform::Platform* p = platform::Current();
  // A console copy must never end the host: the writes of this thread to a
  // reader that has gone fail instead of raising SIGPIPE.
  p->BlockBrokenPipeSignal();
  // Looked at once per start: a run's lines all go to the same place.
  std::unique_ptr<platform::Console> console;
  try {
    console = p->OpenConsole();
  } catch (...) {
    // No console copies this time; the files are what counts.
  }
  std::deque<std::unique_ptr<CLogLine>> batch;
  Settings settings;
  for (;;) {
    bool last = false;
    CLineSink* sink = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      batch.swap(queue_);
      last = stopping_;
      sink = sink_;
      try {
        settings = main_.settings;
      } catch (...) {
        // Keep the settings of the last batch.
      }
    }
    not_full_.notify_all();

    for (const std::unique_ptr<CLogLine>& line : batch) {
      try {
        if (sink != nullptr)
          sink->OnLine(line->logger_, line->data(), line->size());
        if (!WriteLine(*line, settings, console.get())) CountDropped(1);
      } catch (...) {
        // This line is lost; the next one may fare better.
        CountDropped(1);
      }
    }
    batch.clear();
    FlushFile(main_);
    if (last) break;
  }
  CloseFile(main_);
}

bool CLogManager::WriteLine(const CLogLine& line, const Settings& settings,
                            platform::Console* console) {
  Logger& logger = main_;
  bool written = false;
  if (EnsureFile(logger, settings)) {
    size_t n = std::fwrite(line.data(), 1, line.size(), logger.file);
    logger.written += n;
    if (n == line.size()) {
      ++logger.unflushed;
      written = true;
    } else {
      DropFile(logger);  // a full disk
    }
  }
  if (settings.display && console != nullptr &&
      !console->Write(line.data(), line.size())) {
    dropped_console_copies_.fetch_add(1, std::memory_order_acq_rel);
  }
  return written;
}

bool CLogManager::OpenLoggerFile(int logger, std::string* why) {
  if (!ValidLogger(logger)) {
    *why = "no such logger";
    return false;
  }
  Settings settings;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    settings = main_.settings;
  }
  return EnsureFile(main_, settings, why);
}

bool CLogManager::EnsureFile(Logger& logger, const Settings& settings,
                             std::string* why) {
  platform::Platform* p = platform::Current();
  std::tm now{};
  int milliseconds = 0;
  p->CurrentLocalTime(&now, &milliseconds);
  const bool new_day =
      !logger.dated || now.tm_year + 1900 != logger.file_year ||
      now.tm_mon + 1 != logger.file_month || now.tm_mday != logger.file_day;
  const bool moved = logger.open_generation != settings.path_generation;

  if (logger.file != nullptr) {
    if (!moved && !new_day && logger.written <= settings.limit) return true;
    CloseFile(logger);
    if (!moved && !new_day) ++logger.index;  // the file is full
  }
  if (moved || new_day) logger.index = 0;
  logger.open_generation = settings.path_generation;

  uint32_t error = 0;
  std::wstring failed;
  const std::shared_ptr<platform::Directory> directory =
      platform::MakeDirectories(p, settings.base, settings.below, &error,
                                &failed);
  if (directory == nullptr) {
    if (why != nullptr) {
      *why = PathUtf8(JoinPath(settings.base, failed)) + ": " +
             platform::DirectoryErrorText(error);
    }
    return false;
  }
  // A name that holds what is not this process's to continue (a hard link
  // planted at the predictable name, another user's file) is passed over
  // for the next index: the run's lines go to a file of its own.
  const std::wstring process = ProcessName();
  const unsigned first_index = logger.index;
  std::FILE* file = nullptr;
  std::string reason;
  std::wstring name;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = FileName(process, settings.name, now, p->ProcessId(), logger.index);
    if (name.empty()) break;
    // Held while open: another process's cleanup of the directory keeps it.
    file = p->OpenFileIn(directory, name, platform::FileMode::kAppendHeld,
                         &reason);
    if (file != nullptr) break;
    ++logger.index;
  }
  if (file == nullptr) {
    logger.index = first_index;
    if (why != nullptr && !name.empty()) {
      *why = PathUtf8(JoinPath(JoinPath(settings.base, settings.below), name)) +
             ": " + reason;
    }
    return false;
  }
  // A file of the same name (same minute) is continued, and counts whole.
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  logger.file = file;
  logger.written = size > 0 ? static_cast<uint64_t>(size) : 0;
  logger.dated = true;
  logger.file_year = now.tm_year + 1900;
  logger.file_month = now.tm_mon + 1;
  logger.file_day = now.tm_mday;
  return true;
}

void CLogManager::FlushFile(Logger& logger) {
  if (logger.file == nullptr) return;
  if (std::fflush(logger.file) != 0) {
    DropFile(logger);
    return;
  }
  logger.unflushed = 0;
}

void CLogManager::DropFile(Logger& logger) {
  // The stream is in error: what its buffer holds is lost with it, and the
  // next line opens the file afresh.
  CountDropped(logger.unflushed);
  logger.unflushed = 0;
  std::fclose(logger.file);
  logger.file = nullptr;
}

void CLogManager::CloseFile(Logger& logger) {
  if (logger.file == nullptr) return;
  if (std::fclose(logger.file) != 0) CountDropped(logger.unflushed);
  logger.file = nullptr;
  logger.unflushed = 0;
}

void CLogManager::CountDropped(uint64_t lines) {
  if (lines != 0) dropped_lines_.fetch_add(lines, std::memory_order_acq_rel);
}

}  // namespace log4z
