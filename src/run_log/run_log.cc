#include "run_log/run_log.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "base/log4z.h"
#include "base/text.h"
#include "platform/platform.h"
#include "run_log/dir_walk.h"

namespace {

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

// A directory the run log may go to, as the log component takes it: its
// files lie in `below` under `base`.
struct LogDirectory {
  std::wstring base;
  std::wstring below;
  LogDirectoryOwner owner;
};

// Points the main logger at `place` and opens the run's file there. On
// success stores the directory, open, in *dir and returns true; on failure
// returns false with why (UTF-8) in *why.
bool OpenRunLog(const LogDirectory& place,
                std::shared_ptr<platform::Directory>* dir, std::string* why) {
  log4z::CLogManager& manager = log4z::CLogManager::Instance();
  manager.SetLoggerPath(log4z::kMainLogger, place.base, place.below);
  if (!manager.OpenLoggerFile(log4z::kMainLogger, why)) return false;
  uint32_t error = 0;
  *dir = platform::MakeDirectories(platform::Current(), place.base, place.below,
                                   &error);
  if (*dir == nullptr) {
    *why = PathUtf8(JoinPath(place.base, place.below)) + ": " +
           platform::DirectoryErrorText(error);
    return false;
  }
  return true;
}

// The directory a host names, made when missing, as the log component's
// base: the system resolves it, links on the way included.
bool MakeHostDirectory(const std::wstring& path, std::string* why) {
  uint32_t error = 0;
  if (platform::OpenMadeDirectory(platform::Current(), path, &error) !=
      nullptr) {
    return true;
  }
  *why = PathUtf8(path) + ": " + platform::DirectoryErrorText(error);
  return false;
}

// Opens the run's log file where `place` names, or else in the per-user
// directory. On success stores the directory in *dir and whose it is in
// *owner; when it is not where `place` names, *moved says where it is and
// why. Returns false, with *moved saying why, when there is no run log.
bool OpenSomewhere(const std::wstring& name, const RunLogPlace& place,
                   std::shared_ptr<platform::Directory>* dir,
                   LogDirectoryOwner* owner, std::string* moved) {
  platform::Platform* p = platform::Current();
  std::string why;
  if (p->WritesVirtualized()) {
    // Windows would put the files into the user's VirtualStore, where
    // nobody looks for them.
    why = "Windows virtualizes the host's writes (TokenVirtualizationEnabled)";
  } else {
    const LogDirectory wanted =
        place.log_dir.empty()
            ? LogDirectory{place.home, JoinPath(L"Log", name),
                           LogDirectoryOwner::kLibrary}
            : LogDirectory{place.log_dir, L"", LogDirectoryOwner::kHost};
    if ((place.log_dir.empty() || MakeHostDirectory(place.log_dir, &why)) &&
        OpenRunLog(wanted, dir, &why)) {
      *owner = wanted.owner;
      return true;
    }
  }
  LogDirectory user{L"", L"", LogDirectoryOwner::kLibrary};
  if (!p->PerUserLogDirectory(&user.base, &user.below)) {
    *moved = why + "; no per-user directory (the environment names none)";
    return false;
  }
  user.below = JoinPath(user.below, log4z::ProcessName());
  std::string user_why;
  if (!MakeHostDirectory(user.base, &user_why) ||
      !OpenRunLog(user, dir, &user_why)) {
    *moved = why + "; " + user_why;
    return false;
  }
  *owner = user.owner;
  *moved = "run log in " + PathUtf8(JoinPath(user.base, user.below)) +
           " (the per-user directory): " + why;
  return true;
}

}  // namespace

void AppModule::StartLog(const std::wstring& name, const RunLogPlace& place) {
  // Collects now, deletes when it goes out of scope, after the start.
  RmOldFiles old_files;
  if (place.prune_old_files) {
    ForEachFile(JoinPath(L"./log/", L"*.*"), &old_files);
  }

  log4z::CLogManager& manager = log4z::CLogManager::Instance();
  std::shared_ptr<platform::Directory> dir;
  LogDirectoryOwner owner = LogDirectoryOwner::kLibrary;
  std::string moved;
  const bool logged = OpenSomewhere(name, place, &dir, &owner, &moved);
  if (!logged) {
    ReportWithoutRunLog(L"Quorvane: no run log: " + Utf8ToWide(moved));
  } else if (owner == LogDirectoryOwner::kHost ||
             CountFiles(dir, kMaxRunLogFiles + 1, place.time_up) >
                 kMaxRunLogFiles) {
    // The run's own file is open, so it counts among the newest. A host's
    // directory is not walked: only its log files of our names count.
    KeepNewestLogs(dir, kMaxRunLogFiles, owner, place.time_up);
  }
  dir.reset();
  manager.Start();
  manager.SetLoggerLevel(log4z::kMainLogger, log4z::kLevelTrace);
  if (logged && !moved.empty()) {
    WriteAppLog(EscapeControls(Utf8ToAnsi(moved)));
    platform::Current()->DebugOutput(L"Quorvane: " + Utf8ToWide(moved) +
                                     L"\r\n");
  }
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
      // What GBK lacks (a path's name, the service's text) kept as escapes.
      line = FailureLine(Utf8ToLogText(failure.label),
                         Utf8ToLogText(failure.cause));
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
    // Escaped as a log line is: a path's control characters cannot forge
    // lines or drive the terminal.
    p->WriteStandardErrorLine(EscapeControls(WideToAnsi(text)) + "\r\n");
  } catch (...) {
    // Nowhere left to say it.
  }
}
