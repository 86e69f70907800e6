#include "run_log/run_log.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "base/log4z.h"
#include "base/text.h"
#include "platform/platform.h"
#include "run_log/dir_walk.h"

namespace {

constexpr uint32_t kMaxRunLogFiles = 20;

// "增值税转换异常" in GBK, spelled out so that the failure path needs no
// conversion that could itself fail.
constexpr char kRunFailureLabel[] =
    "\xd4\xf6\xd6\xb5\xcb\xb0\xd7\xaa\xbb\xbb\xd2\xec\xb3\xa3";

// Puts `text` into the main logger as one line of level alarm, marked with
// this file and `line_number`.
void WriteMainLine(const std::string& text, int line_number) {
  log4z::CLogManager& manager = log4z::CLogManager::Instance();
  std::unique_ptr<log4z::CLogLine> line =
      manager.MakeLine(log4z::kMainLogger, log4z::kLevelAlarm);
  if (line == nullptr) return;
  line->Append(text.data(), text.size());
  manager.PushLine(std::move(line), __FILE__, line_number);
}

// A failure's line from its label and cause as they are to be written.
std::string FailureLine(const std::string& label, const std::string& cause) {
  if (label.empty()) return EscapeControls(cause);
  return Marker(label) + "\r\n" + EscapeControls(cause);
}

bool IsMissing(uint32_t error) {
  return error == platform::kErrorPathNotFound ||
         error == platform::kErrorFileNotFound;
}

// Why the run log does not go to `path`, for people.
std::wstring NoRunLog(const std::wstring& path, uint32_t error) {
  std::wstring why;
  switch (error) {
    case platform::kErrorReparsePoint:
      why = L"is a link or reparse point";
      break;
    case platform::kErrorNotADirectory:
      why = L"is not a directory";
      break;
    default:
      why = L"cannot be opened (error " + std::to_wstring(error) + L")";
  }
  // As the system names it: the library's own '\' is a separator.
  platform::Platform* p = platform::Current();
  return L"Quorvane: no run log: " + p->PathFromNative(p->NativePath(path)) +
         L" " + why + L"; it is neither counted, deleted nor written into";
}

// Counts the run-log directory Log/<name> below `host` and deletes it when
// it holds more than kMaxRunLogFiles files, through handles. Both names
// are the library's own: a link at either would have some other directory
// counted, deleted and written. Returns why the directory must not be used,
// or an empty text when it may (also when it is still to be made).
std::wstring PruneRunLog(const std::wstring& host, const std::wstring& name) {
  if (host.empty()) {
    return L"Quorvane: no run log: the host program's directory is not known";
  }
  platform::Platform* p = platform::Current();
  uint32_t error = 0;
  const std::shared_ptr<platform::Directory> host_directory =
      p->OpenDirectory(host, &error);
  if (host_directory == nullptr) return NoRunLog(host, error);
  const std::wstring log_path = JoinPath(host, L"Log");
  const std::shared_ptr<platform::Directory> log =
      p->OpenSubdirectory(host_directory, L"Log", /*make=*/false, &error);
  if (log == nullptr) {
    return IsMissing(error) ? std::wstring() : NoRunLog(log_path, error);
  }
  std::shared_ptr<platform::Directory> run_log =
      p->OpenSubdirectory(log, name, /*make=*/false, &error);
  if (run_log == nullptr) {
    return IsMissing(error) ? std::wstring()
                            : NoRunLog(JoinPath(log_path, name), error);
  }
  const bool full = CountFiles(run_log, kMaxRunLogFiles + 1) > kMaxRunLogFiles;
  run_log.reset();  // not held open while it is deleted
  if (full) DeleteDirectory(log, name);
  return std::wstring();
}

}  // namespace

void AppModule::StartLog(const std::wstring& name) {
  // Collects now, deletes when it goes out of scope, after the start.
  RmOldFiles old_files;
  ForEachFile(JoinPath(L"./log/", L"*.*"), &old_files);

  log4z::CLogManager& manager = log4z::CLogManager::Instance();

  // A path stays wide from the system back to it: through GBK a name
  // outside the code page would become '?' and name another directory.
  const std::wstring host = GetExeDir();
  const std::wstring refused = PruneRunLog(host, name);
  if (!refused.empty()) ReportWithoutRunLog(refused);
  // The writer makes Log/<name> itself and refuses a link there as well,
  // so a link put in place from now on is not written into either.
  manager.SetLoggerPath(log4z::kMainLogger, host, JoinPath(L"Log", name));
  manager.Start();
  manager.SetLoggerLevel(log4z::kMainLogger, log4z::kLevelTrace);
}

void AppModule::StopLog() { log4z::CLogManager::Instance().Stop(); }

// The line numbers 81 and 76 below are part of the run log's format: its
// readers know WriteAppLog's lines by ":81" and WriteAppLogW's by ":76",
// so they stay fixed wherever the calls move in this file.
void WriteAppLog(const std::string& text) {
  if (!log4z::CLogManager::Instance().PreCheck(log4z::kMainLogger,
                                               log4z::kLevelAlarm)) {
    return;
  }
  WriteMainLine(text, 81);
}

void WriteAppLogW(const std::wstring& text) {
  if (log4z::CLogManager::Instance().PreCheck(log4z::kMainLogger,
                                              log4z::kLevelAlarm)) {
    WriteMainLine(WideToAnsi(text), 76);
  }
  platform::Current()->DebugOutput(text + L"\r\n");
}

std::string Marker(const std::string& label) {
  const std::string stars(44, '*');
  return stars + label + stars;
}

void LogRunFailure(const Failure& failure) noexcept {
  try {
    WriteAppLog(Marker(kRunFailureLabel));
    std::string line;
    try {
      line = FailureLine(Utf8ToAnsi(failure.label), Utf8ToAnsi(failure.cause));
    } catch (const platform::ConversionError&) {
      // The conversion is what failed: the texts as they stand, which for
      // the errors no step names are ASCII anyway.
      line = FailureLine(failure.label, failure.cause);
    }
    WriteAppLog(line);
  } catch (...) {
    // No memory left: nothing more can be said about it, and the run still
    // ends with its answer.
  }
}

void ReportWithoutRunLog(const std::wstring& text) noexcept {
  try {
    platform::Platform* p = platform::Current();
    p->DebugOutput(text + L"\r\n");
    p->WriteStandardErrorLine(WideToAnsi(text) + "\r\n");
  } catch (...) {
    // Nowhere left to say it.
  }
}
