#include "run_log.h"

#include <utility>

#include "base/log4z/log_manager.h"
#include "platform/platform.h"
#include "text.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kOldAfterDays = 2;
constexpr uint32_t kMaxRunLogFiles = 20;
constexpr size_t kMaxPath = 260;  // characters of a walk's entry path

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

  const std::string directory =
      WideToAnsi(JoinPath(GetExeDir(), L"/Log/")) + narrow_name;
  const std::wstring wide_directory = AnsiToWide(directory);
  if (CountFiles(wide_directory) > kMaxRunLogFiles) {
    DeleteDirectory(wide_directory);
  }
  manager.SetLoggerPath(qlog::kMainLogger, directory);
  manager.Start();
  manager.SetLoggerLevel(qlog::kMainLogger, qlog::kLevelTrace);
}

void AppModule::StopLog() { qlog::CLogManager::Instance().Stop(); }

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
        std::wstring path = base.empty() ? entry.name : JoinPath(base, entry.name);
        // A path cut to the buffer would name another file; such an entry
        // is passed over.
        if (path.size() > kMaxPath) return 0;
        return filter != nullptr ? filter->OnFile(path, 0, entry) : 0;
      });
}

uint32_t CountFiles(const std::wstring& dir) {
  if (dir.empty()) return 0;
  uint32_t count = 0;
  platform::Current()->ListDirectory(
      JoinPath(dir, L"*.*"), [&](const platform::DirEntry& entry) -> uint32_t {
        if (entry.name == L"." || entry.name == L"..") return 0;
        count += entry.is_directory ? CountFiles(JoinPath(dir, entry.name)) : 1;
        return 0;
      });
  return count;
}

bool DeleteDirectory(const std::wstring& dir) {
  return platform::Current()->RemoveTree(dir);
}
