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

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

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

// `dir` split into the directory above it and its last name: "a/Log/" gives
// "a" and "Log", "tree" gives "." and "tree", "/x" gives "/" and "x". False
// when `dir` has no last name (empty, a root, "." or "..").
bool SplitLastName(const std::wstring& dir, std::wstring* parent,
                   std::wstring* name) {
  std::wstring path = dir;
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  const size_t last = path.find_last_of(L"/\\");
  *name = last == std::wstring::npos ? path : path.substr(last + 1);
  if (name->empty() || *name == L"." || *name == L".." ||
      name->back() == L':') {
    return false;
  }
  if (last == std::wstring::npos) {
    *parent = L".";
  } else {
    *parent = path.substr(0, last);
    // "/x" and "C:\x": the parent is the root itself.
    if (parent->empty() || parent->back() == L':')
      *parent = path.substr(0, last + 1);
  }
  return true;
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
  const std::wstring host = GetExeDir();
  const std::wstring refused = PruneRunLog(host, name);
  if (!refused.empty()) ReportWithoutRunLog(refused);
  // The writer makes Log/<name> itself and refuses a link there as well,
  // so a link put in place from now on is not written into either.
  manager.SetLoggerPath(qlog::kMainLogger, host, JoinPath(L"Log", name));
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

void ReportWithoutRunLog(const std::wstring& text) noexcept {
  try {
    platform::Platform* p = platform::Current();
    p->DebugOutput(text + L"\r\n");
    p->WriteStandardErrorLine(WideToAnsi(text) + "\r\n");
  } catch (...) {
    // Nowhere left to say it.
  }
}

RmOldFiles::RmOldFiles(std::wstring directory)
    : directory_(std::move(directory)) {}

RmOldFiles::~RmOldFiles() {
  platform::Platform* p = platform::Current();
  for (const OldFile& file : files_) p->RemoveListedFile(file.entry);
}

uint32_t RmOldFiles::OnFile(const std::wstring& path, uintptr_t /*context*/,
                            const platform::DirEntry& entry) {
  // ./log/ is also where hosts keep logs of their own: only the log
  // component's own files go, and only regular ones.
  if (!entry.is_regular || !qlog::IsLogFileName(entry.name)) return 0;
  const int64_t days =
      (platform::Current()->Now() - entry.creation_time) / kSecondsPerDay;
  if (days >= kOldAfterDays)
    files_.push_back({JoinPath(directory_, path), entry});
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

uint32_t CountFiles(const std::shared_ptr<platform::Directory>& dir,
                    uint32_t limit) {
  uint32_t count = 0;
  if (dir == nullptr || limit == 0) return 0;
  platform::Current()->WalkTree(
      dir, [&](const std::wstring& path, const platform::DirEntry& entry) {
        // What Windows cannot list within MAX_PATH is not counted. Measured
        // from the directory counted, so that where the host lies does not
        // decide whether its run log is ever pruned.
        if (path.size() > kMaxPath) return platform::WalkStep::kNext;
        if (entry.is_directory && !entry.is_link) {
          return platform::WalkStep::kEnter;
        }
        return ++count >= limit ? platform::WalkStep::kStop
                                : platform::WalkStep::kNext;
      });
  return count;
}

uint32_t CountFiles(const std::wstring& dir, uint32_t limit) {
  if (dir.empty()) return 0;
  platform::Platform* p = platform::Current();
  std::wstring parent, name;
  uint32_t error = 0;
  if (!SplitLastName(dir, &parent, &name)) {
    return CountFiles(p->OpenDirectory(dir, &error), limit);
  }
  const std::shared_ptr<platform::Directory> above =
      p->OpenDirectory(parent, &error);
  if (above == nullptr) return 0;
  return CountFiles(p->OpenSubdirectory(above, name, /*make=*/false, &error),
                    limit);
}

bool DeleteDirectory(const std::shared_ptr<platform::Directory>& parent,
                     const std::wstring& name) {
  return parent != nullptr && platform::Current()->RemoveTree(parent, name);
}

bool DeleteDirectory(const std::wstring& dir) {
  std::wstring parent, name;
  if (!SplitLastName(dir, &parent, &name)) return false;
  uint32_t error = 0;
  return DeleteDirectory(platform::Current()->OpenDirectory(parent, &error),
                         name);
}
