#include "entry/entry.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/xml_declaration.h"
#include "declaration/check_declaration.h"
#include "entry/version.h"
#include "entry/zzs_do_handle.h"
#include "http/http_client.h"
#include "http/proxy.h"
#include "platform/call_lock.h"
#include "platform/platform.h"
#include "platform/unicode.h"
#include "run_log/run_log.h"
#include "settings/settings.h"

namespace {

// The log component is process-wide: one call at a time
// (platform::ProcessCallLock). A call that waits for another gives up at
// its deadline.
// The thread whose call holds the lock (0: none), so that a call from
// inside that call (its progress function) is answered at once instead of
// waiting for itself.
std::atomic<uint32_t> g_call_thread{0};

// Failure labels of the call itself; the driver's are its own.
const char kReportTypeLabel[] = "报表类型不受支持";
const char kHostDirectoryLabel[] = "宿主程序目录未知";
const char kSettingsLabel[] = "配置文件无法读取";
const char kInvalidSettingsLabel[] = "配置无效";
const char kReentryLabel[] = "重入调用被拒绝";
const char kUnusableLabel[] = "调用无法进行";

// Marks the calling thread as the one whose call runs, for its scope.
class CallThread {
 public:
  CallThread() {
    g_call_thread.store(platform::Current()->CurrentThreadId(),
                        std::memory_order_release);
  }
  ~CallThread() { g_call_thread.store(0, std::memory_order_release); }
  CallThread(const CallThread&) = delete;
  CallThread& operator=(const CallThread&) = delete;

  static bool IsThisThread() {
    return g_call_thread.load(std::memory_order_acquire) ==
           platform::Current()->CurrentThreadId();
  }
};

// One input of a call in the GBK form the run takes. Under kEntryUtf8 it
// is converted; `refused` then says why it cannot be taken (UTF-8), if it
// cannot.
struct Input {
  Input(const char* name, const char* text, bool utf8) {
    if (text == nullptr) return;
    if (!utf8) {
      gbk = text;
      return;
    }
    const std::wstring wide = Utf8ToWide(text);
    gbk = WideToAnsi(wide);
    if (!platform::IsWellFormedUtf8(text)) {
      refused = std::string(name) + " 不是有效的 UTF-8";
    } else if (AnsiToWide(gbk) != wide) {
      // A character GBK lacks became '?', which decodes back otherwise.
      refused = std::string(name) + " 含有 GBK 没有的字符";
    }
  }

  std::string gbk;
  std::string refused;
};

// A directory the host names in `text` (the option `name`), in the inputs'
// encoding, as a path in the platform's lossless form; empty for a null or
// empty text. False, with *failure set, for text not of that encoding or a
// path that is not absolute.
bool HostPath(const char* name, const char* text, bool utf8, std::wstring* path,
              Failure* failure) {
  path->clear();
  if (text == nullptr || *text == '\0') return true;
  std::string bytes;  // UTF-8, as the platform takes a path's text
  if (utf8) {
    if (!platform::IsWellFormedUtf8(text)) {
      return Fail(kCallLabel, std::string(name) + " 不是有效的 UTF-8", failure);
    }
    bytes = text;
  } else {
    const std::wstring wide = AnsiToWide(text);
    if (WideToAnsi(wide) != text) {
      return Fail(kCallLabel, std::string(name) + " 不是有效的 GBK", failure);
    }
    bytes = WideToUtf8(wide);
  }
  platform::Platform* p = platform::Current();
  *path = p->PathFromNative(bytes);
  if (!p->IsAbsolutePath(*path)) {
    return Fail(kCallLabel, std::string(name) + " 不是绝对路径：" + bytes,
                failure);
  }
  return true;
}

// The home and the run-log directory of a call. False, with *failure set,
// when the options name unusable ones or the home is unknown; nothing has
// been touched then, and there is no run log to say so: the debugger
// output and standard error do, and the caller of the reason hears it.
bool CallPlace(const EntryOptions& options, std::wstring* home,
               std::wstring* log_dir, Failure* failure) {
  const bool utf8 = (options.flags & kEntryUtf8) != 0;
  bool ok = HostPath("home", options.home, utf8, home, failure) &&
            HostPath("logDir", options.log_dir, utf8, log_dir, failure);
  if (ok && home->empty()) {
    // Every file of a run lies in its home; without one every path would
    // start at the root of the file system.
    *home = GetExeDir();
    if (home->empty()) {
      ReportWithoutRunLog(
          L"Quorvane: the host program's directory cannot be found; no file "
          L"is read, written or deleted");
      return Fail(kHostDirectoryLabel, "没有读写或删除任何文件", failure);
    }
  } else if (ok) {
    platform::Platform* p = platform::Current();
    uint32_t error = 0;
    bool is_directory = false;
    if (p->OpenDirectory(*home, &error) == nullptr) {
      const std::string why =
          !p->GetAttributes(*home, &is_directory) ? "no such directory"
          : !is_directory                         ? "is not a directory"
                          : platform::DirectoryErrorText(error);
      ok = Fail(kCallLabel, "home " + PathUtf8(*home) + ": " + why, failure);
    }
  }
  if (!ok) {
    ReportWithoutRunLog(L"Quorvane: " + Utf8ToWide(failure->Reason()) +
                        L"; no file is read, written or deleted");
  }
  return ok;
}

// Bounds the call: deadlineMs when the host gives one, else test.ini's
// deadline (zero: none).
void BoundCall(const EntryOptions& options, const Settings& settings,
               CCallControl* control) {
  if (options.deadline_ms != 0) {
    control->Bound(std::chrono::milliseconds(options.deadline_ms),
                   "deadlineMs=" + std::to_string(options.deadline_ms));
  } else {
    control->Bound(
        settings.deadline,
        "deadline=" + std::to_string(settings.deadline.count()) + " s");
  }
}

// The run log's lines of how the call was made, in GBK, control
// characters escaped:
//   call: home=/opt/host/ (the executable's directory)
//   call: logDir=/var/log/host
//   call: deadline=2000 ms (deadlineMs)
//   call: progress function given
std::vector<std::string> CallInForce(const EntryOptions& options,
                                     const Settings& settings,
                                     const std::wstring& home,
                                     const std::wstring& log_dir) {
  std::vector<std::string> lines;
  const bool own = options.home == nullptr || *options.home == '\0';
  lines.push_back("call: home=" + PathForLog(home) +
                  (own ? " (the executable's directory)" : ""));
  if (!log_dir.empty()) lines.push_back("call: logDir=" + PathForLog(log_dir));
  if (options.deadline_ms != 0) {
    lines.push_back("call: deadline=" + std::to_string(options.deadline_ms) +
                    " ms (deadlineMs)");
  } else if (settings.deadline.count() != 0) {
    lines.push_back(
        "call: deadline=" + std::to_string(settings.deadline.count()) +
        " s (test.ini)");
  } else {
    lines.push_back("call: deadline=none");
  }
  if (options.progress) lines.push_back("call: progress function given");
  for (std::string& line : lines) line = EscapeControls(line);
  return lines;
}

// Logs what the check of the run's `document` finds, one "校验提示：" line
// for each failing relation (or the reason it cannot be checked). The
// call's result and document do not depend on it.
void LogDocumentCheck(const std::string& document) {
  try {
    std::vector<std::string> lines;
    ZZS_CheckDeclaration(document.data(), document.size(), &lines);
    for (const std::string& line : lines) {
      WriteAppLog(EscapeControls(Utf8ToAnsi("校验提示：" + line)));
    }
  } catch (const std::exception& e) {
    WriteAppLog(Utf8ToAnsi("校验提示：校验未完成：") + e.what());
  }
}

// The run log's line in place of the document (GBK) with logdocument=0:
//   document not logged (logdocument=0): 10456 bytes of GBK, SHA-256 9f86...
// so that a stored document can be matched to its run without the log
// holding the taxpayer's figures.
std::string DocumentDigestLine(const std::string& document) {
  std::string line = "document not logged (logdocument=0): " +
                     std::to_string(document.size()) + " bytes of GBK, ";
  unsigned char digest[platform::kSha256Bytes];
  if (!platform::Current()->Sha256(document.data(), document.size(), digest)) {
    return line + "SHA-256 not computed (the system's hash failed)";
  }
  line += "SHA-256 ";
  AppendHex(digest, sizeof digest, &line);
  return line;
}

// One run of a call that holds the lock, from the run log's start on. True
// with the document in *document (UTF-8 under kEntryUtf8); false with
// *failure set when the call is refused, the report type is not served,
// the conversion failed or the control ended the call.
bool Run(const char* token, const char* sbbId, const char* bbtype,
         const EntryOptions& options, const Settings& settings,
         const std::wstring& home, const std::wstring& log_dir,
         CCallControl* control, std::string* document, Failure* failure) {
  control->Enter("运行日志");
  AppModule::StartLog(L"Quorvane",
                      {home, log_dir, [control] { return control->Ended(); },
                       settings.prune_log});

  const unsigned int flags = options.flags;
  const bool utf8 = (flags & kEntryUtf8) != 0;
  const Input inputs[] = {
      {"token", token, utf8}, {"sbbId", sbbId, utf8}, {"bbtype", bbtype, utf8}};
  const Input& id = inputs[1];
  const Input& type = inputs[2];
  // The token is a secret: the log shows that it came, never what it is.
  WriteAppLog(Marker("token"));
  WriteAppLog(token == nullptr ? "(null)" : "********");
  WriteAppLog(Marker("sbbId"));
  // Shown escaped, so that an input cannot add lines of its own; the web
  // service gets it unchanged.
  WriteAppLog(sbbId == nullptr ? "(null)" : EscapeControls(id.gbk));
  WriteAppLog(Marker("bbtype"));
  WriteAppLog(bbtype == nullptr ? "(null)" : EscapeControls(type.gbk));
  // What this run works with: the version, the settings and the call's own
  // options in force.
  WriteAppLog(std::string("Quorvane ") + kLibraryVersion);
  if (!settings.failure.empty()) {
    // A test.ini that is there but unreadable is no call for the defaults.
    return Fail(kSettingsLabel, settings.failure, failure);
  }
  const std::string request_url = curl::RequestUrl(settings.host_url);
  const curl::ProxyInForce proxy =
      curl::ChooseProxy(request_url, curl::RequestUrl(settings.proxy),
                        WideToUtf8(settings.no_proxy));
  for (const std::string& line :
       SettingsInForce(settings, curl::LoggedUrl(request_url),
                       Utf8ToAnsi(curl::ShownProxy(proxy)))) {
    WriteAppLog(line);
  }
  for (const std::string& line :
       CallInForce(options, settings, home, log_dir)) {
    WriteAppLog(line);
  }
  // Settings that cannot be used end the call before any request: the
  // defaults would hide the mistake, and an unparsable URL would fail with
  // a misleading cause (an empty one as a host named "sbbGs").
  if (!settings.invalid.empty()) {
    return Fail(kInvalidSettingsLabel, settings.invalid, failure);
  }
  const std::string url_failure = curl::UrlParseFailure(request_url);
  if (!url_failure.empty()) {
    // Not the text itself: a URL libcurl cannot read may hold a password.
    return Fail(kInvalidSettingsLabel,
                "url in test.ini cannot be used: libcurl cannot parse it (" +
                    url_failure + ")" +
                    (settings.host_url.find(L';') != std::wstring::npos
                         ? std::string("; ") + kSemicolonHint
                         : std::string()),
                failure);
  }
  // A proxy asked for and not to be had: no query goes elsewhere instead.
  if (!proxy.failure.empty()) {
    return Fail(kInvalidSettingsLabel, proxy.failure, failure);
  }
  if (token == nullptr || sbbId == nullptr || bbtype == nullptr) {
    return Fail("", "null argument", failure);
  }
  const std::string undefined = UndefinedFlags(flags);
  if (!undefined.empty()) return Fail(kCallLabel, undefined, failure);
  for (const Input& input : inputs) {
    if (!input.refused.empty()) return Fail(kCallLabel, input.refused, failure);
  }

  if (type.gbk != "10") {
    return Fail(kReportTypeLabel,
                "\"" + AnsiToUtf8(type.gbk) + "\"，只支持 \"10\"", failure);
  }
  // The run log's pruning may have taken the time there was.
  if (control->Ended()) {
    *failure = control->EndFailure();
    return false;
  }

  std::string result;  // GBK; UTF-8 as printed under kEntryUtf8
  if (!ZZS_DoHandle(id.gbk.c_str(), result, inputs[0].gbk.c_str(),
                    RunContext{settings, home, control, proxy, utf8},
                    failure)) {
    return false;
  }
  // The conversion's tree is gone: what it took is handed back before the
  // UTF-8 answer is made and the check builds a tree of its own.
  platform::Current()->ReleaseFreeMemory();
  // The UTF-8 answer is the print itself, never a round trip through GBK,
  // which would turn the characters GBK lacks (an emoji in a relief code)
  // into '?'; the run log is GBK and shows them as it shows other such
  // text. Converted before the log says the run ended well: a conversion
  // that fails is the run's failure.
  std::string answer;
  if (utf8) {
    std::string gbk = Utf8ToAnsi(result);  // the log's, declaring GBK still
    answer = DeclareUtf8(std::move(result));
    result.swap(gbk);
  }
  WriteAppLog(Marker("end data"));
  WriteAppLog(settings.log_document ? result : DocumentDigestLine(result));
  if (settings.checks) LogDocumentCheck(result);
  WriteAppLog(Marker("end stop"));
  if (utf8) {
    document->swap(answer);
  } else {
    document->swap(result);
  }
  return true;
}

// An error raised inside the run as its failure: no step names it, its
// text is the cause. Throws nothing: without memory for the text the cause
// stays empty, and the log is still stopped.
void RaisedFailure(const char* what, Failure* failure) noexcept {
  failure->label.clear();
  failure->cause.clear();
  try {
    failure->cause = what;
  } catch (...) {
  }
}

// Runs `step`, a part of a call; an error raised inside it becomes the
// call's failure (RaisedFailure), and the call goes on to its end. The end
// of the calling thread (a progress function that called pthread_exit)
// goes on up.
template <class Step>
bool Guarded(Step step, Failure* failure) {
  try {
    return step();
  } catch (const std::exception& e) {
    RaisedFailure(e.what(), failure);
  } catch (...) {
    if (platform::ForeignUnwinding()) throw;
    RaisedFailure("unknown error", failure);
  }
  return false;
}

// Waits for the call lock as long as the control allows. True when the
// call holds it; false with *failure set when the deadline passed first or
// the lock can never be had in this process.
bool AcquireCallLock(CCallControl* control, Failure* failure) {
  control->Enter("等待另一调用结束");
  platform::CallLock* lock = platform::ProcessCallLock();
  for (;;) {
    const std::chrono::milliseconds left = control->TimeLeft();
    // The wait may give up early: it is asked again while time is left.
    switch (lock->Acquire(left == std::chrono::milliseconds::max()
                              ? -1
                              : static_cast<int64_t>(left.count()))) {
      case platform::LockWait::kAcquired:
        return true;
      case platform::LockWait::kAbandoned:
        return Fail(kUnusableLabel,
                    "一个调用线程在调用中结束，本进程中的调用不再可用",
                    failure);
      case platform::LockWait::kForked:
        return Fail(kUnusableLabel,
                    "本进程复制（fork）于另一线程的调用之中，其中不能调用",
                    failure);
      case platform::LockWait::kTimedOut:
        break;
    }
    if (control->Ended()) {
      *failure = control->EndFailure();
      return false;
    }
  }
}

// A call up to its answer: refused at once from inside a call's progress
// function; its home checked and its settings read before it waits for the
// lock, so that their deadline bounds the wait; under the lock the run with
// its run log, which logs the failure and is stopped.
bool Call(const char* token, const char* sbbId, const char* bbtype,
          const EntryOptions& options, CCallControl* control,
          std::string* document, Failure* failure) {
  if (CallThread::IsThisThread()) {
    return Fail(kReentryLabel, "进度回调中不能再调用本库的转换入口", failure);
  }
  std::wstring home, log_dir;
  if (!CallPlace(options, &home, &log_dir, failure)) return false;
  const Settings settings = LoadSettings(home);
  BoundCall(options, settings, control);

  if (!AcquireCallLock(control, failure)) return false;
  bool ok;
  {
    const CallThread running;
    ok = Guarded(
        [&] {
          return Run(token, sbbId, bbtype, options, settings, home, log_dir,
                     control, document, failure);
        },
        failure);
    if (!ok) LogRunFailure(*failure);
    // Every queued line is on disk before the caller sees the answer.
    AppModule::StopLog();
  }
  // Not released when the calling thread ends inside the run: the lock is
  // then abandoned, and no later call waits for it.
  platform::ProcessCallLock()->Release();
  return ok;
}

// The answer's reason: the failure on one line, in GBK as the run log's
// line gives it (what GBK lacks as escapes), or in UTF-8 (well formed: a
// path's stray bytes as U+FFFD) under kEntryUtf8. Empty when the system
// cannot convert it: a reason is left out, not half-given.
std::string AnswerReason(const Failure& failure, bool utf8) noexcept {
  try {
    const std::string reason = failure.Reason();
    return utf8 ? WideToUtf8(Utf8ToWide(reason)) : Utf8ToLogText(reason);
  } catch (...) {
    return std::string();
  }
}

}  // namespace

std::string UndefinedFlags(unsigned int flags) {
  if ((flags & ~kEntryFlags) == 0) return std::string();
  char bits[16];
  std::snprintf(bits, sizeof bits, "0x%x", flags & ~kEntryFlags);
  return std::string("未定义的标志位 ") + bits;
}

std::string FailureAnswer(const Failure& failure, unsigned int flags) {
  const bool utf8 = (flags & kEntryUtf8) != 0;
  std::string message = utf8 ? kUtf8FailureMessage : kGbkFailureMessage;
  if ((flags & kEntryReason) != 0) {
    message += "\n" + AnswerReason(failure, utf8);
  }
  return message;
}

bool RunEntry(const char* token, const char* sbbId, const char* bbtype,
              const EntryOptions& options, std::string* answer) {
  CCallControl control(options.progress, (options.flags & kEntryUtf8) != 0);
  std::string document;
  Failure failure;
  const bool ok = Guarded(
      [&] {
        return Call(token, sbbId, bbtype, options, &control, &document,
                    &failure);
      },
      &failure);
  if (ok) {
    answer->swap(document);
    return true;
  }
  std::string message = FailureAnswer(failure, options.flags);
  answer->swap(message);
  return false;
}
