#include "faults.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace sandbox {

namespace {

const char kOk[] = "成功";
const char kServiceFailure[] = "服务内部错误，请稍后重试";
// Stands in for the invalid bytes until the document is written.
const char kBadUtf8Marker[] = "~~BAD-UTF8~~";
// 0xFF and 0xFE occur nowhere in UTF-8, and 0xC3 opens a two-byte character that the closing quote
// of the string then breaks off.
const char kBadUtf8Bytes[] = "\xFF\xFE\xC3";

// kNone refuses even a bare colon, as in "hang:", and kRequired refuses an empty argument.
// kOptional accepts both, and the reply function supplies the default.
enum class ArgRule { kNone, kOptional, kRequired };

using Apply = void (*)(const std::string& arg, const ReplyContext& ctx,
                       httplib::Response& res);

struct FaultKind {
  const char* name;
  ArgRule arg_rule;
  const char* usage;
  Apply apply;
};

std::string Write(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  writer["precision"] = 15;  // 1234567.89 stays 1234567.89
  return Json::writeString(writer, value);
}

Json::Value ParseData(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  // newCharReader returns a raw pointer that the caller owns. Callers count on text being valid
  // JSON, since only the value is handed back.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  return value;
}

void SendJson(httplib::Response& res, const std::string& body) {
  res.status = 200;
  res.set_content(body, "application/json; charset=utf-8");
}

// Every string below `value` gets the marker appended.
void MarkStrings(Json::Value& value) {
  if (value.isString()) {
    value = value.asString() + kBadUtf8Marker;
  } else if (value.isArray() || value.isObject()) {
    // Only values are visited, so member names stay intact and a client still finds its members.
    for (Json::Value& child : value) MarkStrings(child);
  }
}

// Numbers below `value` named `member` (every number when `member` is
// empty) become strings.
void NumbersToStrings(Json::Value& value, const std::string& member,
                      bool named) {
  // named says whether the nearest enclosing member matched. With member "je", {"je":[1,2],"n":3}
  // becomes {"je":["1","2"],"n":3}: the array passes named on to its elements, while "n" resets it
  // to false.
  if (value.isNumeric() && named) {
    std::string text = Write(value);
    value = text;
  } else if (value.isObject()) {
    // getMemberNames returns a copy of the names, so members can be changed during the loop.
    for (const std::string& name : value.getMemberNames()) {
      NumbersToStrings(value[name], member, member.empty() || name == member);
    }
  } else if (value.isArray()) {
    for (Json::Value& child : value) NumbersToStrings(child, member, named);
  }
}

// Every relief code (string members "jmxzDm" and "jmxzdm") below `value`
// replaced by edit(code).
template <typename Edit>
void EditCodes(Json::Value& value, const Edit& edit) {
  if (value.isObject()) {
    for (const std::string& name : value.getMemberNames()) {
      Json::Value& member = value[name];
      // A member of that name that is not a string is searched like any other, so codes nested
      // inside it are still found.
      if ((name == "jmxzDm" || name == "jmxzdm") && member.isString()) {
        member = edit(member.asString());
      } else {
        EditCodes(member, edit);
      }
    }
  } else if (value.isArray()) {
    for (Json::Value& child : value) EditCodes(child, edit);
  }
}

// Control characters XML 1.0 forbids, put into every relief code: U+0001
// in front, U+001B after the second byte of a code longer than two bytes,
// U+001F at the end. "0001-0002" becomes "\x0100\x1B01-0002\x1F"; ""
// becomes "\x01\x1F".
std::string ControlCharsInCode(std::string code) {
  // Inserted before the prefix is added, so that position 2 counts bytes of the code itself.
  if (code.size() > 2) code.insert(2, "\x1B");
  return "\x01" + code + "\x1F";
}

void ApplyStatus(const std::string& arg, const ReplyContext&,
                 httplib::Response& res) {
  // ParseFault has limited the number to 100 to 599.
  res.status = std::atoi(arg.c_str());
  res.set_content("<html><body><h1>" + arg + "</h1></body></html>",
                  "text/html");
}

void ApplyNotJson(const std::string&, const ReplyContext&,
                  httplib::Response& res) {
  res.status = 200;
  res.set_content(
      "<html><head><title>系统维护</title></head><body>系统维护中，请稍后再试</"
      "body></html>",
      "text/html; charset=utf-8");
}

void ApplySlow(const std::string& arg, const ReplyContext& ctx,
               httplib::Response& res) {
  // Occupies its server thread while it waits; fractions such as slow:0.5 work. When the server
  // stops first, no body is set.
  if (!SleepUnlessStopping(std::atof(arg.c_str()), *ctx.stopping)) return;
  SendJson(res, SuccessBody(ctx.data_json));
}

void ApplyHang(const std::string&, const ReplyContext& ctx,
               httplib::Response& res) {
  // A day stands for "never"; the 503 is set once the wait ends, normally because the server is
  // stopping.
  SleepUnlessStopping(24 * 3600.0, *ctx.stopping);
  res.status = 503;
}

void ApplyCut(const std::string&, const ReplyContext& ctx,
              httplib::Response& res) {
  // Shared with the provider, which the library calls after this function has returned.
  auto body = std::make_shared<std::string>(SuccessBody(ctx.data_json));
  // Promises the whole body, sends half of it, drops the connection.
  res.set_content_provider(
      body->size(), "application/json; charset=utf-8",
      [body](size_t offset, size_t, httplib::DataSink& sink) {
        // The first call has offset 0 and sends half; the next has a larger offset, and returning
        // false there makes the library abandon the reply short of its promised length.
        if (offset > 0) return false;
        sink.write(body->data(), body->size() / 2);
        return true;
      });
}

void ApplyRedirect(const std::string& arg, const ReplyContext& ctx,
                   httplib::Response& res) {
  // set_redirect answers 302 unless told otherwise. "redirect:" with nothing after the colon uses
  // the default address too.
  res.set_redirect(arg.empty() ? ctx.moved_url : arg);
}

void ApplyRedirectLoop(const std::string&, const ReplyContext& ctx,
                       httplib::Response& res) {
  // The target includes the query string, so the repeated request names the same table and meets
  // the same fault.
  res.set_redirect(ctx.request->target);
}

void ApplyNul(const std::string& arg, const ReplyContext& ctx,
              httplib::Response& res) {
  std::string body = SuccessBody(ctx.data_json);
  if (arg == "mid") {
    // The middle is counted in bytes, so the NUL may land inside a multi-byte character.
    body.insert(body.size() / 2, 1, '\0');
  } else {
    // The NUL needs the counted constructor: a literal "\0" would be read as an empty string. A
    // client that stops at the NUL sees a complete good reply; one that reads on meets the start
    // of a second object.
    body += std::string(1, '\0') + "{\"code\":\"500\"";
  }
  SendJson(res, body);
}

void ApplyHuge(const std::string& arg, const ReplyContext& ctx,
               httplib::Response& res) {
  const size_t megabytes = static_cast<size_t>(std::atol(arg.c_str()));
  std::string body = SuccessBody(ctx.data_json);
  // Relies on SuccessBody ending in "}", so that one more member can be added before the object is
  // closed again.
  body.pop_back();  // the closing brace
  body += ",\"padding\":\"";
  // The shift turns megabytes into bytes: huge:3 appends 3,145,728 of them. ParseFault's limit of
  // 1024 keeps this at 2^30.
  body.append(megabytes << 20, 'x');
  body += "\"}";
  SendJson(res, body);
}

void ApplyBadUtf8(const std::string&, const ReplyContext& ctx,
                  httplib::Response& res) {
  Json::Value root;
  root["code"] = "200";
  root["message"] = kOk;
  root["data"] = ParseData(ctx.data_json);
  // "code" is left unmarked, so a client that tests it for "200" goes on to the damaged strings.
  MarkStrings(root["message"]);
  MarkStrings(root["data"]);
  std::string body = Write(root);
  const std::string marker = kBadUtf8Marker;
  // The search resumes where the replacement was put; that is free of '~', so it cannot match
  // again and the loop ends.
  for (size_t i = body.find(marker); i != std::string::npos;
       i = body.find(marker, i)) {
    body.replace(i, marker.size(), kBadUtf8Bytes);
  }
  SendJson(res, body);
}

void ApplyDeep(const std::string& arg, const ReplyContext&,
               httplib::Response& res) {
  const size_t depth =
      arg.empty() ? 100000 : static_cast<size_t>(std::atol(arg.c_str()));
  // Built as text rather than as a Json::Value, so the depth costs no recursion on this side.
  // deep:3 sends "data":[[[]]].
  SendJson(res, std::string("{\"code\":\"200\",\"message\":\"") + kOk +
                    "\",\"data\":" + std::string(depth, '[') +
                    std::string(depth, ']') + "}");
}

void ApplyWrongType(const std::string& arg, const ReplyContext& ctx,
                    httplib::Response& res) {
  Json::Value data = ParseData(ctx.data_json);
  // Without an argument named starts true, so numbers outside any object are converted as well.
  NumbersToStrings(data, arg, arg.empty());
  SendJson(res, SuccessBody(Write(data)));
}

void ApplyControlCodes(const std::string&, const ReplyContext& ctx,
                       httplib::Response& res) {
  Json::Value data = ParseData(ctx.data_json);
  EditCodes(data, ControlCharsInCode);
  SendJson(res, SuccessBody(Write(data)));
}

void ApplyCodeText(const std::string& arg, const ReplyContext& ctx,
                   httplib::Response& res) {
  Json::Value data = ParseData(ctx.data_json);
  EditCodes(data, [&arg](const std::string& code) { return code + arg; });
  SendJson(res, SuccessBody(Write(data)));
}

void ApplyFail(const std::string& arg, const ReplyContext&,
               httplib::Response& res) {
  Json::Value root;
  root["code"] = "500";
  // Going through the JSON writer lets TEXT contain quotes or backslashes. The HTTP status stays
  // 200; the failure is in the body alone.
  root["message"] = arg.empty() ? kServiceFailure : arg;
  SendJson(res, Write(root));
}

void ApplyCodeNumber(const std::string&, const ReplyContext& ctx,
                     httplib::Response& res) {
  Json::Value root;
  // An integer, where SuccessBody would quote it. Members built this way are written in name
  // order: code, data, message.
  root["code"] = 200;
  root["message"] = kOk;
  root["data"] = ParseData(ctx.data_json);
  SendJson(res, Write(root));
}

void ApplyEmpty(const std::string&, const ReplyContext&,
                httplib::Response& res) {
  SendJson(res, "");
}

// {"code":"200","message":"成功","data":[V,V,...]} with `count` times V.
std::string RepeatedData(size_t count, const char* value) {
  std::string body =
      std::string("{\"code\":\"200\",\"message\":\"") + kOk + "\",\"data\":[";
  body.reserve(body.size() + count * (std::strlen(value) + 1) + 2);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) body += ',';
    body += value;
  }
  return body + "]}";
}

void ApplyZeros(const std::string& arg, const ReplyContext&,
                httplib::Response& res) {
  SendJson(res, RepeatedData(static_cast<size_t>(std::atol(arg.c_str())), "0"));
}

void ApplyArrays(const std::string& arg, const ReplyContext&,
                 httplib::Response& res) {
  SendJson(res,
           RepeatedData(static_cast<size_t>(std::atol(arg.c_str())), "[0]"));
}

void ApplyRows(const std::string& arg, const ReplyContext& ctx,
               httplib::Response& res) {
  Json::Value data = ParseData(ctx.data_json);
  const Json::ArrayIndex rows =
      static_cast<Json::ArrayIndex>(std::atol(arg.c_str()));
  // ":BYTES": the repeated row's relief code padded to that many bytes.
  const size_t colon = arg.find(':');
  const size_t code_bytes =
      colon == std::string::npos ? 0 : std::atol(arg.c_str() + colon + 1);
  if (data.isArray() && !data.empty()) {
    Json::Value last = data[data.size() - 1];
    if (code_bytes > 0) {
      std::string code = last.get("jmxzDm", "0001-").asString();
      if (code.size() < code_bytes) code.append(code_bytes - code.size(), 'X');
      last["jmxzDm"] = code;
    }
    while (data.size() < rows) data.append(last);
  }
  SendJson(res, SuccessBody(Write(data)));
}

void ApplyGarbage(const std::string& arg, const ReplyContext&,
                  httplib::Response& res) {
  const size_t size = static_cast<size_t>(std::atol(arg.c_str())) << 20;
  const std::string line = "<p>系统维护中，请稍后再试</p>\n";
  std::string body = "<html><body>\n";
  body.reserve(size + line.size());
  while (body.size() < size) body += line;
  res.status = 200;
  res.set_content(body, "text/html; charset=utf-8");
}

void ApplyNoData(const std::string&, const ReplyContext&,
                 httplib::Response& res) {
  SendJson(res, std::string("{\"code\":\"200\",\"message\":\"") + kOk + "\"}");
}

void ApplyData(const std::string& arg, const ReplyContext&,
               httplib::Response& res) {
  SendJson(res, SuccessBody(arg));
}

void ApplyBom(const std::string&, const ReplyContext& ctx,
              httplib::Response& res) {
  SendJson(res, "\xEF\xBB\xBF" + SuccessBody(ctx.data_json));
}

void ApplyChunked(const std::string&, const ReplyContext& ctx,
                  httplib::Response& res) {
  auto body = std::make_shared<std::string>(SuccessBody(ctx.data_json));
  res.status = 200;
  // Sent in chunks of 1,000 bytes, without a length.
  res.set_chunked_content_provider(
      "application/json; charset=utf-8",
      [body](size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
          sink.write(body->data() + offset,
                     std::min<size_t>(1000, body->size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
}

constexpr FaultKind kFaultKinds[] = {
    {"status", ArgRule::kRequired,
     "status:N      HTTP status N with an HTML page", ApplyStatus},
    {"not-json", ArgRule::kNone,
     "not-json      status 200, an HTML maintenance page", ApplyNotJson},
    {"slow", ArgRule::kRequired,
     "slow:S        the normal reply after S seconds", ApplySlow},
    {"hang", ArgRule::kNone,
     "hang          never answers (until the server stops)", ApplyHang},
    {"cut", ArgRule::kNone,
     "cut           status 200, half the body, then the connection closes",
     ApplyCut},
    {"redirect", ArgRule::kOptional,
     "redirect[:URL] 302 to URL (default: <base>/sbbGs/moved/query with the "
     "same query)",
     ApplyRedirect},
    {"redirect-loop", ArgRule::kNone,
     "redirect-loop 302 to the request itself, forever", ApplyRedirectLoop},
    {"nul", ArgRule::kOptional,
     "nul[:mid]     a NUL byte after the reply (then junk), or in its middle",
     ApplyNul},
    {"huge", ArgRule::kRequired,
     "huge:N        the reply padded to N MB (still valid JSON)", ApplyHuge},
    {"bad-utf8", ArgRule::kNone,
     "bad-utf8      invalid UTF-8 bytes at the end of every string of the "
     "reply",
     ApplyBadUtf8},
    {"deep", ArgRule::kOptional,
     "deep[:N]      data nested N arrays deep (default 100000)", ApplyDeep},
    {"wrong-type", ArgRule::kOptional,
     "wrong-type[:M] numbers of member M (default: all) sent as strings",
     ApplyWrongType},
    {"control-codes", ArgRule::kNone,
     "control-codes control characters inside every relief code (jmxzDm, "
     "jmxzdm)",
     ApplyControlCodes},
    {"code-text", ArgRule::kRequired,
     "code-text:TEXT TEXT (UTF-8) appended to every relief code (jmxzDm, "
     "jmxzdm)",
     ApplyCodeText},
    {"fail", ArgRule::kOptional,
     "fail[:TEXT]   service failure: code \"500\" with TEXT", ApplyFail},
    {"code-number", ArgRule::kNone, "code-number   \"code\" as the number 200",
     ApplyCodeNumber},
    {"empty", ArgRule::kNone, "empty         status 200 with an empty body",
     ApplyEmpty},
    {"zeros", ArgRule::kRequired,
     "zeros:N       data an array of N zeros (31457280 fill 60 MB)",
     ApplyZeros},
    {"arrays", ArgRule::kRequired,
     "arrays:N      data an array of N arrays [0]", ApplyArrays},
    {"rows", ArgRule::kRequired,
     "rows:N[:B]    the table's last row repeated until it has N rows (its "
     "relief code padded to B bytes)",
     ApplyRows},
    {"garbage", ArgRule::kRequired,
     "garbage:N     status 200, N MB of an HTML page (not JSON)", ApplyGarbage},
    {"no-data", ArgRule::kNone,
     "no-data       code \"200\" and no \"data\" member", ApplyNoData},
    {"data", ArgRule::kRequired,
     "data:JSON     code \"200\" with JSON (null, [], {}) as \"data\"",
     ApplyData},
    {"bom", ArgRule::kNone,
     "bom           the normal reply after a UTF-8 byte-order mark", ApplyBom},
    {"chunked", ArgRule::kNone,
     "chunked       the normal reply in chunks (Transfer-Encoding: chunked)",
     ApplyChunked},
};

// The result points into the static table and stays valid for the whole run; null means an unknown
// name.
const FaultKind* FindKind(const std::string& name) {
  for (const FaultKind& kind : kFaultKinds) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

}  // namespace

std::string SuccessBody(const std::string& data_json) {
  // data_json is pasted in unparsed, so it must be valid JSON itself, and its numbers keep their
  // exact spelling.
  return std::string("{\"code\":\"200\",\"message\":\"") + kOk +
         "\",\"data\":" + data_json + "}";
}

bool ParseFault(const std::string& text, Fault* fault, std::string* error) {
  const size_t colon = text.find(':');
  fault->kind = text.substr(0, colon);
  fault->arg =
      colon == std::string::npos ? std::string() : text.substr(colon + 1);
  const FaultKind* kind = FindKind(fault->kind);
  if (kind == nullptr) {
    *error = "unknown fault kind \"" + fault->kind + "\"";
    return false;
  }
  const bool has_arg = colon != std::string::npos;
  if (kind->arg_rule == ArgRule::kRequired && fault->arg.empty()) {
    *error = "fault \"" + fault->kind + "\" needs an argument";
    return false;
  }
  if (kind->arg_rule == ArgRule::kNone && has_arg) {
    *error = "fault \"" + fault->kind + "\" takes no argument";
    return false;
  }
  // Kinds whose argument is a count, and the most each takes.
  static const struct {
    const char* kind;
    long most;
  } kCounts[] = {{"huge", 1024},
                 {"garbage", 1024},
                 {"zeros", 100000000},
                 {"arrays", 50000000},
                 {"rows", 10000000}};
  for (const auto& count : kCounts) {
    if (fault->kind != count.kind) continue;
    const long n = std::atol(fault->arg.c_str());
    if (n < 1 || n > count.most) {
      *error = fault->kind + " wants 1 to " + std::to_string(count.most);
      return false;
    }
  }
  if (fault->kind == "status") {
    const int status = std::atoi(fault->arg.c_str());
    if (status < 100 || status > 599) {
      *error = "status must be 100 to 599";
      return false;
    }
  }
  return true;
}

void ApplyFault(const Fault& fault, const ReplyContext& context,
                httplib::Response& res) {
  const FaultKind* kind = FindKind(fault.kind);
  // An unknown kind leaves the response as the caller prepared it.
  if (kind != nullptr) kind->apply(fault.arg, context, res);
}

std::string FaultHelp() {
  std::string text;
  for (const FaultKind& kind : kFaultKinds)
    text += std::string("    ") + kind.usage + "\n";
  return text;
}

bool SleepUnlessStopping(double seconds, const std::atomic<bool>& stopping) {
  // The steady clock ignores changes of the system time. The cast is needed because seconds held
  // as a double do not convert implicitly to the clock's integer ticks.
  const auto end =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(seconds));
  while (std::chrono::steady_clock::now() < end) {
    if (stopping.load()) return false;
    // Short slices bound how late a stop is noticed, to about 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Catches a stop that came during the last slice, or before a wait of zero seconds.
  return !stopping.load();
}

}  // namespace sandbox
