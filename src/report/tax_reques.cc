#include "report/tax_reques.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "base/failure.h"
#include "base/text.h"
#include "http/http_client.h"
#include "run_log/run_log.h"

namespace {

// Logged once per run when the web service is reached without TLS.
const wchar_t kPlainHttpWarning[] =
    L"警告：申报服务地址为 http://，连接未经 TLS "
    L"加密，令牌和申报数据以明文传输";

// Reader settings of the replies (those of jsoncpp's classic Reader with
// its default features), plus a nesting limit so that a hostile reply
// cannot exhaust the stack.
constexpr int kJsonNestingLimit = 64;

std::unique_ptr<Json::CharReader> NewReplyReader() {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  builder["allowComments"] = true;
  builder["allowTrailingCommas"] = false;
  builder["strictRoot"] = false;
  builder["allowDroppedNullPlaceholders"] = false;
  builder["allowNumericKeys"] = false;
  builder["allowSingleQuotes"] = false;
  builder["stackLimit"] = kJsonNestingLimit;
  builder["failIfExtra"] = false;
  builder["rejectDupKeys"] = false;
  builder["allowSpecialFloats"] = false;
  // A service that writes a byte-order mark before its JSON is still read.
  builder["skipBom"] = true;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

// `value` as compact JSON, UTF-8 unescaped: {"k":"v"}, "500", 401.
std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, value);
}

// The text of `value` for `message`: strings, numbers, booleans and null as
// jsoncpp's asString gives them; objects and arrays as compact JSON.
std::string MessageText(const Json::Value& value) {
  if (value.isObject() || value.isArray()) return CompactJson(value);
  return value.asString();
}

}  // namespace

bool ParseReplyJson(const std::string& text, Json::Value* root) {
  *root = Json::Value();
  // The reader may look one byte past the end on some errors: a
  // std::string keeps a NUL there.
  Json::String errors;
  try {
    if (NewReplyReader()->parse(text.data(), text.data() + text.size(), root,
                                &errors)) {
      return true;
    }
  } catch (const Json::Exception&) {
    // Nesting beyond the limit.
  }
  *root = Json::Value();
  return false;
}

uint64_t CountJsonValues(const std::string& text) {
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t count = 0;
  const auto is_blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  for (size_t i = 0; i < n;) {
    const char c = p[i];
    if (c == '"') {
      size_t end = i + 1;
      while (end < n && p[end] != '"') end += p[end] == '\\' ? 2 : 1;
      // A key is the member's name, not a value of its own.
      size_t next = end + 1;
      while (next < n && is_blank(p[next])) ++next;
      if (next >= n || p[next] != ':') ++count;
      i = end + 1;
    } else if (c == '/' && i + 1 < n && (p[i + 1] == '/' || p[i + 1] == '*')) {
      const char* close = p[i + 1] == '/' ? "\n" : "*/";
      const size_t end = text.find(close, i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (c == '[' || c == '{') {
      ++count;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      ++count;
      while (i < n &&
             (std::isdigit(static_cast<unsigned char>(p[i])) || p[i] == '-' ||
              p[i] == '+' || p[i] == '.' || p[i] == 'e' || p[i] == 'E')) {
        ++i;
      }
    } else if (c == 't' || c == 'f' || c == 'n') {
      ++count;
      while (i < n && std::isalpha(static_cast<unsigned char>(p[i]))) ++i;
    } else {
      ++i;
    }
  }
  return count;
}

bool ReadReply(std::string text, Json::Value* data, std::string* failure,
               uint64_t max_values) {
  // Counted first: jsoncpp's tree takes up to 210 bytes a value, and 31
  // million zeros fit in a reply of 64 MiB.
  const uint64_t values = CountJsonValues(text);
  if (values > max_values) {
    *failure = "the reply holds " + std::to_string(values) +
               " JSON values, more than the " + std::to_string(max_values) +
               " a reply may hold";
    return false;
  }
  Json::Value root;
  if (!ParseReplyJson(text, &root)) {
    // Handed on, not copied: the caller cuts it.
    *failure = text.empty() ? "the reply is empty" : std::move(text);
    return false;
  }
  if (!root.isObject()) {
    *failure = "the reply is not a JSON object";
    return false;
  }
  if (root["code"] == Json::Value("200")) {
    // The root goes with this call: its "data" is taken, not copied (null
    // when absent).
    data->swap(root["data"]);
    return true;
  }
  *failure = MessageText(root["message"]);
  if (failure->empty()) {
    // The code is all the service said.
    *failure = "the reply's code is " + CompactJson(root["code"]) +
               ", with no message";
  }
  return false;
}

namespace {

const wchar_t kQueryPath[] = L"/sbbGs/query";

}  // namespace

bool TaxReques::TlsReady() {
  if (tls_ == nullptr) {
    tls_ = std::make_unique<curl::CTlsContext>(settings_.ca_info);
  }
  return tls_->ok();
}

std::unique_ptr<curl::CHttpClient> TaxReques::NewClient(const std::string& bh) {
  curl::HttpOptions options;
  options.trace = true;
  options.ca_info = settings_.ca_info;
  options.tls_context = tls_.get();
  options.timeout = settings_.timeout;
  options.watch = watch_;
  options.max_reply = int64_t{settings_.max_reply} << 20;
  options.proxy = proxy_.url;
  options.no_proxy = proxy_.no_proxy;
  options.trace_bodies = settings_.log_document;
  auto client = std::make_unique<curl::CHttpClient>(std::move(options));
  client->HideInTrace(token);
  client->AddParam("bh", bh);
  client->AddParam("token", token);
  client->AddParam("sbbId", sbbId);
  return client;
}

void TaxReques::StartAll(const std::vector<std::string>& codes) {
  // A CA file that cannot be used fails the first Query before any request.
  if (!TlsReady()) return;
  if (transfers_ == nullptr)
    transfers_ = std::make_unique<curl::CMultiTransfer>();
  const std::wstring url = settings_.host_url + kQueryPath;
  for (const std::string& bh : codes) {
    std::unique_ptr<curl::CHttpClient> client = NewClient(bh);
    started_.reserve(started_.size() + 1);  // no throw once added
    if (transfers_->Add(client.get(), url)) {
      started_.push_back(Started{bh, std::move(client)});
    }
  }
}

bool TaxReques::Query(std::string bh) {
  // Emptied, keeping the type of an object or array (clear() refuses
  // scalars, which are simply replaced).
  if (data.isObject() || data.isArray()) {
    data.clear();
  } else {
    data = Json::Value();
  }
  WriteAppLogW(L"taxTableJson");

  const std::wstring url = settings_.host_url + kQueryPath;
  const std::string request_url = curl::RequestUrl(url);
  if (!queried_) {
    queried_ = true;
    if (curl::UrlScheme(request_url) == "http") WriteAppLogW(kPlainHttpWarning);
  }
  if (!TlsReady()) {
    // Nothing could be verified: fail before any request, with the reason.
    message = tls_->failure();
    return false;
  }
  std::unique_ptr<curl::CHttpClient> client;
  std::string text;
  auto started = std::find_if(started_.begin(), started_.end(),
                              [&bh](const Started& s) { return s.bh == bh; });
  if (started != started_.end()) {
    // The client stays with started_ until its transfer is out of the
    // multi handle.
    text = transfers_->Wait(started->client.get());
    client = std::move(started->client);
    started_.erase(started);
  } else {
    client = NewClient(bh);
    text = client->Get(request_url);
  }
  WriteAppLogW(Utf8ToWide(curl::LoggedUrl(request_url)));
  return Finish(*client, std::move(text));
}

bool TaxReques::Finish(curl::CHttpClient& client, std::string text) {
  if (client.GetResponseCode() != 200 || client.GetLastResult() != CURLE_OK) {
    std::string failure = client.GetFailureText();
    // The settings behind a limit that was reached.
    if (client.GetLastResult() == CURLE_OPERATION_TIMEDOUT) {
      // Which limit ran out is in libcurl's text; the limits in force here.
      failure +=
          "; the limits: timeout=" + std::to_string(settings_.timeout.count()) +
          " s for the query, " +
          std::to_string(client.options().connect_timeout.count()) +
          " s to connect";
    } else if (client.ReplyTooLarge()) {
      failure +=
          "; the limit: maxreply=" + std::to_string(settings_.max_reply) +
          " MiB";
    }
    // libcurl's text names the proxy's address as the peer; which proxy
    // it was, and from where, is said once here.
    if (!proxy_.url.empty() && client.GetLastResult() != CURLE_OK) {
      failure += "; the proxy: " + curl::ShownProxy(proxy_);
    }
    message = Utf8ToWide(failure);
    return false;
  }
  // The reply is read as NUL-terminated text.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  std::string failure;
  if (ReadReply(std::move(text), &data, &failure, max_values)) return true;
  // The run log shows the message: a reply that echoes the token must not
  // put it there, not even in part where the text is cut.
  message = Utf8ToWide(CutCause(client.Hidden(std::move(failure))));
  return false;
}
