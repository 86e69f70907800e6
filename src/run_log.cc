#include "run_log.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/log4z/log_manager.h"
#include "platform/platform.h"
#include "text.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kOldAfterDays = 2;
constexpr uint32_t kMaxRunLogFiles = 20;
constexpr size_t kMaxPath = 260;  // characters of a walk's entry path

// "增值税转换异常" in GBK, spelled out so that the failure path needs no
// conversion that could itself fail.
constexpr char kRunFailureLabel[] =
    "\xd4\xf6\xd6\xb5\xcb\xb0\xd7\xaa\xbb\xbb\xd2\xec\xb3\xa3";

// "：" (full-width colon) in GBK: between a failure's label and its cause.
constexpr char kReasonSeparator[] = "\xa3\xba";

// The reason of the capture that LogRunFailure fills, if one lives, and
// its guard.
std::mutex g_capture_mutex;
std::string* g_pCapturedReason = nullptr;

// Puts `text` into the main logger as one line of level alarm, marked with
// this file and `line_number`.
void WriteMainLine(const std::string& text, int line_number) {
  qlog::CLogManager& manager = qlog::CLogManager::Instance();
  std::unique_ptr<qlog::CLogLine> line =
      manager.MakeLine(qlog::kMainLogger, qlog::kLevelAlarm);
  if (line == nullptr) return;
  line->Append(text.data(), text.size());
  manager.PushLine(std::move(line), __FILE__, line_number);
}

}  // namespace

void AppModule::StartLog(const std::wstring& name) {
  const std::string narrow_name = WideToAnsi(name);
  // Collects now, deletes when it goes out of scope, after the start.
  RmOldFiles old_files(L"./log/");
  ForEachFile(JoinPath(L"./log/", L"*.*"), &old_files);

  qlog::CLogManager& manager = qlog::CLogManager::Instance();
  manager.CreateLogger("./" + narrow_name);

  // A path stays wide from the system back to it: through GBK a name
  // outside the code page would become '?' and name another directory.
  const std::wstring directory = JoinPath(GetExeDir(), L"/Log/") + name;
  if (CountFiles(directory) > kMaxRunLogFiles) {
    DeleteDirectory(directory);
  }
  manager.SetLoggerPath(qlog::kMainLogger, directory);
  manager.Start();
  manager.SetLoggerLevel(qlog::kMainLogger, qlog::kLevelTrace);
}

void AppModule::StopLog() { qlog::CLogManager::Instance().Stop(); }

// The line numbers 81 and 76 below are part of the run log's format: its
// readers know WriteAppLog's lines by ":81" and WriteAppLogW's by ":76",
// so they stay fixed wherever the calls move in this file.
void WriteAppLog(const std::string& text) {
  if (!qlog::CLogManager::Instance().PreCheck(qlog::kMainLogger,
                                              qlog::kLevelAlarm)) {
    return;
  }
  WriteMainLine(text, 81);
}

void WriteAppLogW(const std::wstring& text) {
  if (qlog::CLogManager::Instance().PreCheck(qlog::kMainLogger,
                                             qlog::kLevelAlarm)) {
    WriteMainLine(WideToAnsi(text), 76);
  }
  platform::Current()->DebugOutput(text + L"\r\n");
}

std::string Marker(const std::string& label) {
  const std::string stars(44, '*');
  return stars + label + stars;
}

void LogRunFailure(const char* reason) noexcept {
  try {
    WriteAppLog(Marker(kRunFailureLabel));
    WriteAppLog(reason);
  } catch (...) {
    // Nothing more can be said about it; the run still ends with its answer.
  }
  try {
    std::lock_guard<std::mutex> lock(g_capture_mutex);
    if (g_pCapturedReason != nullptr && g_pCapturedReason->empty()) {
      *g_pCapturedReason = FailureReason(reason);
    }
  } catch (...) {
    // Without memory for it the caller gets the failure without its reason.
  }
}

CRunFailureCapture::CRunFailureCapture() {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  g_pCapturedReason = &reason_;
}

CRunFailureCapture::~CRunFailureCapture() {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  if (g_pCapturedReason == &reason_) g_pCapturedReason = nullptr;
}

std::string CRunFailureCapture::reason() const {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  return reason_;
}

std::string FailureReason(const std::string& failure_text) {
  const std::string stars(44, '*');
  if (failure_text.compare(0, stars.size(), stars) != 0) {
    return EscapeControls(failure_text);
  }
  const size_t label_end = failure_text.find(stars, stars.size());
  if (label_end == std::string::npos) return EscapeControls(failure_text);
  std::string reason = EscapeControls(
      failure_text.substr(stars.size(), label_end - stars.size()));
  std::string cause = failure_text.substr(label_end + stars.size());
  if (cause.compare(0, 2, "\r\n") == 0) cause.erase(0, 2);
  if (!cause.empty()) reason += kReasonSeparator + EscapeControls(cause);
  return reason;
}

RmOldFiles::RmOldFiles(std::wstring directory)
    : directory_(std::move(directory)) {}

RmOldFiles::~RmOldFiles() {
  platform::Platform* p = platform::Current();
  for (const std::wstring& path : paths_) p->RemoveFile(path);
}

uint32_t RmOldFiles::OnFile(const std::wstring& path, uintptr_t /*context*/,
                            const platform::DirEntry& entry) {
  if (entry.is_directory) return 0;
  const int64_t days =
      (platform::Current()->Now() - entry.creation_time) / kSecondsPerDay;
  if (days >= kOldAfterDays) paths_.push_back(JoinPath(directory_, path));
  return 0;
}

uint32_t ForEachFile(const std::wstring& pattern, DirFilter* filter) {
  const size_t last_backslash = pattern.rfind(L'\\');
  const std::wstring base = last_backslash == std::wstring::npos
                                ? std::wstring()
                                : pattern.substr(0, last_backslash);
  return platform::Current()->ListDirectory(
      pattern, [&](const platform::DirEntry& entry) -> uint32_t {
        std::wstring path =
            base.empty() ? entry.name : JoinPath(base, entry.name);
        // A path cut to the buffer would name another file; such an entry
        // is passed over.
        if (path.size() > kMaxPath) return 0;
        return filter != nullptr ? filter->OnFile(path, 0, entry) : 0;
      });
}

uint32_t CountFiles(const std::wstring& dir) {
  if (dir.empty()) return 0;
  platform::Platform* p = platform::Current();
  uint32_t count = 0;
  // An explicit stack, not recursion: a deep tree cannot exhaust the
  // caller's stack. Links are counted, never followed, and a directory met
  // again (a bind mount of an ancestor) is not entered twice.
  std::vector<std::wstring> pending = {dir};
  std::set<std::pair<uint64_t, uint64_t>> visited;
  while (!pending.empty()) {
    const std::wstring current = std::move(pending.back());
    pending.pop_back();
    p->ListDirectory(
        JoinPath(current, L"*.*"),
        [&](const platform::DirEntry& entry) -> uint32_t {
          if (entry.name == L"." || entry.name == L"..") return 0;
          std::wstring path = JoinPath(current, entry.name);
          // What Windows cannot list within MAX_PATH is not counted anywhere.
          if (path.size() > kMaxPath) return 0;
          if (!entry.is_directory || entry.is_link) {
            ++count;
            return 0;
          }
          const bool known = entry.device != 0 || entry.inode != 0;
          if (known && !visited.emplace(entry.device, entry.inode).second) {
            return 0;
          }
          pending.push_back(std::move(path));
          return 0;
        });
  }
  return count;
}

bool DeleteDirectory(const std::wstring& dir) {
  return platform::Current()->RemoveTree(dir);
}
