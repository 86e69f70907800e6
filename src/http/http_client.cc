#include "http/http_client.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "base/text.h"
#include "http/multi_transfer.h"
#include "http/tls_context.h"
#include "platform/never_destroyed.h"
#include "platform/platform.h"

namespace curl {

namespace {

// One kind of trace event and the label its entry starts with. Entries of
// the kinds that can name a URL (texts and headers: request line, Referer,
// Location, libcurl's "Issue another request to this URL") get their query
// strings masked.
struct TraceKind {
  curl_infotype type;
  const char* label;
  bool may_hold_url;
};

constexpr TraceKind kTraceKinds[] = {
    {CURLINFO_TEXT, "text: ", true},
    {CURLINFO_HEADER_IN, "header<= ", true},
    {CURLINFO_HEADER_OUT, "header=> ", true},
    {CURLINFO_DATA_IN, "data<= ", false},
    {CURLINFO_DATA_OUT, "data=> ", false},
    {CURLINFO_SSL_DATA_IN, "SSL data<= ", false},
    {CURLINFO_SSL_DATA_OUT, "SSL data=> ", false},
};

const TraceKind* FindTraceKind(curl_infotype type) {
  for (const TraceKind& kind : kTraceKinds) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

// Every query string (the characters after a '?' up to the next blank or
// line end) becomes asterisks, one per character.
void MaskQueryStrings(std::string& text) {
  size_t i = text.find('?');
  while (i != std::string::npos) {
    size_t j = i + 1;
    for (; j < text.size(); ++j) {
      const char c = text[j];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
      text[j] = '*';
    }
    i = text.find('?', j);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of a form of `hidden` that starts at text[at], or 0 when none
// does: each byte of `hidden` as itself, percent-escaped in upper- or
// lower-case hex, or, for a space, as '+' (the forms a URL's query, and a
// service that echoes it, may give it in).
size_t FormAt(const std::string& text, size_t at, const std::string& hidden) {
  size_t i = at;
  for (const char c : hidden) {
    if (i >= text.size()) return 0;
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0 && static_cast<char>(high * 16 + low) == c) {
        i += 3;
        continue;
      }
    }
    if (text[i] != c && !(c == ' ' && text[i] == '+')) return 0;
    ++i;
  }
  return i - at;
}

// Every form of `hidden` in `text` becomes asterisks, one per character.
void MaskOccurrences(std::string& text, const std::string& hidden) {
  const char first = hidden.front();
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    const size_t n = c == first || c == '%' || (first == ' ' && c == '+')
                         ? FormAt(text, at, hidden)
                         : 0;
    if (n == 0) {
      ++at;
      continue;
    }
    text.replace(at, n, n, '*');
    at += n;
  }
}

// Whether `text` begins with `lower` (lower-case ASCII) in any case.
bool StartsWithNoCase(const std::string& text, size_t at, const char* lower) {
  const size_t n = std::strlen(lower);
  return text.size() - at >= n && LowerAscii(text.substr(at, n)) == lower;
}

// The value of every credentials header line ("Authorization: Basic ...",
// made by libcurl from a URL's user-info) becomes asterisks.
void MaskCredentialHeaders(std::string& text) {
  static const char* const kNames[] = {"authorization:",
                                       "proxy-authorization:"};
  for (size_t line = 0; line < text.size();) {
    size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    for (const char* name : kNames) {
      if (!StartsWithNoCase(text, line, name)) continue;
      size_t i = line + std::strlen(name);
      while (i < end && text[i] == ' ') ++i;
      for (; i < end && text[i] != '\r'; ++i) text[i] = '*';
    }
    line = end + 1;
  }
}

// A URL read as libcurl reads the URL of a request (https when it names no
// scheme, any scheme accepted), relative to `base` when that is given.
class ParsedUrl {
 public:
  explicit ParsedUrl(const std::string& url, const std::string& base = "")
      : handle_(curl_url()) {
    constexpr unsigned int kFlags =
        CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME;
    if (handle_ == nullptr) {
      error_ = CURLUE_OUT_OF_MEMORY;
      return;
    }
    if (!base.empty()) {
      error_ = curl_url_set(handle_, CURLUPART_URL, base.c_str(), kFlags);
    }
    if (error_ == CURLUE_OK) {
      error_ = curl_url_set(handle_, CURLUPART_URL, url.c_str(), kFlags);
    }
    if (error_ != CURLUE_OK) {
      curl_url_cleanup(handle_);
      handle_ = nullptr;
    }
  }
  ~ParsedUrl() {
    if (handle_ != nullptr) curl_url_cleanup(handle_);
  }
  ParsedUrl(const ParsedUrl&) = delete;
  ParsedUrl& operator=(const ParsedUrl&) = delete;

  // The part, or empty when the URL has none or could not be read.
  std::string Part(CURLUPart which, unsigned int flags = 0) const {
    std::string text;
    Get(which, flags, &text);
    return text;
  }

  // The URL as libcurl writes it, its user-info as one "****"; false when
  // it cannot.
  bool Masked(std::string* url) {
    if (handle_ == nullptr) return false;
    std::string ignored;
    if (Get(CURLUPART_USER, 0, &ignored) ||
        Get(CURLUPART_PASSWORD, 0, &ignored)) {
      if (curl_url_set(handle_, CURLUPART_USER, "****", 0) != CURLUE_OK ||
          curl_url_set(handle_, CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK)
        return false;
    }
    return Get(CURLUPART_URL, 0, url);
  }

 private:
  // True with the part in *text when the URL has it.
  bool Get(CURLUPart which, unsigned int flags, std::string* text) const {
    if (handle_ == nullptr) return false;
    char* part = nullptr;
    const bool found =
        curl_url_get(handle_, which, &part, flags) == CURLUE_OK &&
        part != nullptr;
    if (found) *text = part;
    curl_free(part);
    return found;
  }

  CURLU* handle_;
  CURLUcode error_ = CURLUE_OK;

 public:
  // Why the URL could not be read, in libcurl's words; empty when it was.
  std::string Error() const {
    return error_ == CURLUE_OK ? std::string() : curl_url_strerror(error_);
  }
};

class CNullDebug : public CDebug {
 public:
  void Release() override {}
  void OnDebug(std::stringstream&) override {}
};

// A limit as libcurl takes it: seconds, at most kMaxTransferTimeout.
long CurlSeconds(std::chrono::seconds limit) {
  return static_cast<long>(std::min(limit, kMaxTransferTimeout).count());
}

// The overall limit of a transfer started now, in milliseconds as libcurl
// takes it (CURLOPT_TIMEOUT_MS, 0: none): the options' timeout, held to
// kMaxTransferTimeout, and at most what the watch leaves and kWatchGrace.
long TransferLimit(const HttpOptions& options) {
  using std::chrono::milliseconds;
  milliseconds limit = std::min(options.timeout, kMaxTransferTimeout);
  if (options.watch != nullptr) {
    const milliseconds left = options.watch->TimeLeft();
    if (left < kMaxTransferTimeout &&
        (limit.count() == 0 || left + kWatchGrace < limit)) {
      limit = left + kWatchGrace;
    }
  }
  return static_cast<long>(limit.count());
}

// In place of a body left out of the trace: "(512 bytes)".
std::string ByteCount(size_t bytes) {
  return "(" + std::to_string(bytes) + " bytes)";
}

// libcurl's result as a string, or `raw` when escaping fails.
std::string Escape(CURL* handle, const std::string& raw) {
  char* escaped =
      curl_easy_escape(handle, raw.data(), static_cast<int>(raw.size()));
  if (escaped == nullptr) return raw;
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

}  // namespace

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

CDebug* NullDebug() {
  // Never destroyed: a client still tracing on another thread while the
  // process exits must not reach a destroyed sink.
  static platform::NeverDestroyed<CNullDebug> sink;
  return sink.get();
}

std::string UrlScheme(const std::string& url) {
  return LowerAscii(ParsedUrl(url).Part(CURLUPART_SCHEME));
}

std::string UrlHost(const std::string& url) {
  return ParsedUrl(url).Part(CURLUPART_HOST);
}

std::string RequestUrl(const std::wstring& url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : WideToUtf8(url)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string UrlParseFailure(const std::string& url) {
  return ParsedUrl(url).Error();
}

std::string LoggedUrl(const std::string& url) {
  ParsedUrl parsed(url);
  std::string shown;
  return parsed.Masked(&shown) ? shown : "(unparsable URL)";
}

bool CHttpClient::ByteLess::operator()(const std::string& a,
                                       const std::string& b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);  // unsigned
  if (c != 0) return c < 0;
  return a.size() < b.size();
}

CHttpClient::CHttpClient(HttpOptions options)
    : options_(std::move(options)), curl_(curl_easy_init()) {}

CHttpClient::~CHttpClient() {
  if (curl_ != nullptr) curl_easy_cleanup(curl_);
  curl_ = nullptr;
  params_.clear();
  options_.sink->Release();
}

void CHttpClient::AddParam(std::string name, std::string value) {
  params_.emplace(std::move(name), std::move(value));
}

void CHttpClient::HideInTrace(const std::string& text) {
  if (text.empty()) return;
  // One entry for all its forms (MaskOccurrences).
  hidden_.push_back(text);
}

std::string CHttpClient::Hidden(std::string text) const {
  for (const std::string& hidden : hidden_) MaskOccurrences(text, hidden);
  return text;
}

std::string CHttpClient::Get(const std::wstring& url) {
  return Get(RequestUrl(url));
}

std::string CHttpClient::Get(const std::string& url) {
  CURL* handle = BeginGet(url);
  if (handle == nullptr) return ReadResult();
  if (options_.watch != nullptr) {
    CMultiTransfer transfer;
    if (transfer.AddPrepared(this, handle)) return transfer.Wait(this);
  }
  last_result_ = static_cast<int32_t>(curl_easy_perform(handle));
  return ReadResult();
}

void CHttpClient::HideCredentials(const std::string& url) {
  const ParsedUrl parsed(url, request_url_);
  // As written in the URL and decoded: libcurl's own texts show the latter.
  for (CURLUPart which : {CURLUPART_USER, CURLUPART_PASSWORD}) {
    HideInTrace(parsed.Part(which));
    HideInTrace(parsed.Part(which, CURLU_URLDECODE));
  }
}

void CHttpClient::HideRedirectCredentials(const std::string& header) {
  for (size_t line = 0; line < header.size();) {
    size_t end = header.find('\n', line);
    if (end == std::string::npos) end = header.size();
    if (StartsWithNoCase(header, line, "location:")) {
      size_t begin = line + std::strlen("location:");
      size_t stop = end;
      while (begin < stop && (header[begin] == ' ' || header[begin] == '\t'))
        ++begin;
      while (stop > begin &&
             (header[stop - 1] == '\r' || header[stop - 1] == ' '))
        --stop;
      HideCredentials(header.substr(begin, stop - begin));
    }
    line = end + 1;
  }
}

CURL* CHttpClient::BeginGet(const std::wstring& url) {
  return BeginGet(RequestUrl(url));
}

CURL* CHttpClient::BeginGet(const std::string& url) {
  if (curl_ == nullptr) return nullptr;
  request_url_.clear();
  HideCredentials(url);
  if (!options_.proxy.empty()) HideCredentials(options_.proxy);
  request_url_ = url;
  const std::string query = BuildQuery();
  const std::string request = query.empty() ? url : url + "?" + query;
  Prepare(request);
  if (request.size() > kMaxRequestUrl) {
    // libcurl would fail it as out of memory (its request buffer holds
    // 1 MiB) or, past 8,000,000 bytes, take no URL at all: say what it is.
    too_long_ = "the request is too long: its URL would be " +
                std::to_string(request.size()) + " bytes, at most " +
                std::to_string(kMaxRequestUrl) + " are sent (" + query_sizes_ +
                ")";
    last_result_ = CURLE_URL_MALFORMAT;
    params_.clear();
    return nullptr;
  }
  curl_easy_setopt(curl_, CURLOPT_POST, 0L);
  curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl_, CURLOPT_POSTREDIR,
                   static_cast<long>(CURL_REDIR_POST_ALL));
  params_.clear();
  return curl_;
}

std::string CHttpClient::EndGet(CURLcode result) {
  last_result_ = static_cast<int32_t>(result);
  return ReadResult();
}

std::string CHttpClient::BuildQuery() {
  std::string query;
  query_sizes_ = "the parameters escaped:";
  for (const auto& [name, value] : params_) {
    if (name.empty()) continue;
    const std::string escaped = value.empty() ? "" : Escape(curl_, value);
    query_sizes_ += " " + name.substr(0, 32) + " " +
                    std::to_string(escaped.size()) + " bytes,";
    query += Escape(curl_, name);
    query += '=';
    query += escaped;
    query += '&';
  }
  query_sizes_.pop_back();
  if (!query.empty()) query.pop_back();
  return query;
}

void CHttpClient::Prepare(const std::string& url) {
  curl_easy_reset(curl_);
  // A new buffer: the last reply's memory goes, not only its text.
  body_ = std::string();
  reply_too_large_ = false;
  write_failed_ = false;
  too_long_.clear();
  socket_error_ = 0;

  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  // libcurl's own account of a failure, beyond its result's name.
  error_buffer_[0] = '\0';
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_buffer_);
  // Only a URL that names http goes out in clear (one that names no scheme
  // goes over TLS, see CURLOPT_DEFAULT_PROTOCOL below). The flag decides
  // where trace entries go; certificate chain and host name are verified for
  // every HTTPS transfer (libcurl's defaults).
  const bool plain = UrlScheme(url) == "http";
  https_ = !plain;
  // No TLS secret goes to the file SSLKEYLOGFILE names; the run's context
  // keeps it so where it sets its own callback.
  KeepNoKeyLog(curl_);
  const bool shared_store =
      options_.tls_context != nullptr && options_.tls_context->Apply(curl_);
  if (!shared_store && !options_.ca_info.empty()) {
    // The file is read through the seam and its bytes handed over: no path
    // of ours reaches libcurl. A file that cannot be read trusts nothing.
    std::string pem;
    std::wstring failure;
    if (!ReadCaFile(options_.ca_info, &pem, &failure)) pem.clear();
    TrustOnly(curl_, pem);
  }
  curl_easy_setopt(curl_, CURLOPT_SSL_OPTIONS, TlsOptions());
  // An https:// proxy's certificate is verified (libcurl's defaults), its
  // revocation asked for as the web service's.
  curl_easy_setopt(curl_, CURLOPT_PROXY_SSL_OPTIONS, TlsOptions());
  // A library must not touch its host's signal handling.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT,
                   CurlSeconds(options_.connect_timeout));
  // A URL without a scheme goes out over TLS, not in clear as libcurl's
  // guess would send it.
  curl_easy_setopt(curl_, CURLOPT_DEFAULT_PROTOCOL, "https");
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  // Set even when empty: libcurl then takes no proxy from the environment
  // behind the run's back (the run chose it, ChooseProxy).
  curl_easy_setopt(curl_, CURLOPT_PROXY, options_.proxy.c_str());
  curl_easy_setopt(curl_, CURLOPT_NOPROXY, options_.no_proxy.c_str());
  // A redirect loop ends; a redirect cannot lead to another protocol, and
  // one that starts over TLS never leaves it: the redirected request carries
  // the query string, token included.
  curl_easy_setopt(curl_, CURLOPT_MAXREDIRS,
                   static_cast<long>(options_.max_redirects));
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR,
                   plain ? "http,https" : "https");
#else
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS,
                   static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS,
                   static_cast<long>(plain ? CURLPROTO_HTTP | CURLPROTO_HTTPS
                                           : CURLPROTO_HTTPS));
#endif
  // No Referer (CURLOPT_AUTOREFERER stays off): libcurl's would be the
  // previous URL with its query string, and so the token, handed to
  // wherever the redirect leads.
  curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
  // The body is handed on as received, but for a chunked transfer, which
  // libcurl decodes (a service may send one even to an HTTP/1.0 request).
  curl_easy_setopt(curl_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(curl_, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
  // The connection's socket is made through the platform, so that a
  // failure says why (no descriptor left) instead of "Couldn't connect".
  curl_easy_setopt(curl_, CURLOPT_OPENSOCKETFUNCTION,
                   &CHttpClient::OnOpenSocket);
  curl_easy_setopt(curl_, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, TransferLimit(options_));
  if (options_.watch != nullptr) {
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CHttpClient::OnProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
  }
  // A reply that announces a longer body is refused before it comes; the
  // write function holds the others to the same limit.
  curl_easy_setopt(
      curl_, CURLOPT_MAXFILESIZE_LARGE,
      static_cast<curl_off_t>(options_.max_reply > 0 ? options_.max_reply : 0));
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CHttpClient::OnWriteBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION,
                   static_cast<long>(CURL_HTTP_VERSION_1_0));
  // Asked once per transfer: the question is a system call on Windows, and
  // a transfer has an event for each TLS record.
  debugger_ = platform::Current()->DebugOutputWanted();
  // The trace function hands the events of an HTTPS transfer to the
  // debugger output alone: when nobody reads that, libcurl need not make
  // them (one per TLS record, and its texts) at all.
  if (options_.trace && (!https_ || debugger_)) {
    curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &CHttpClient::OnTrace);
    // The trace function finds the sink (and the texts to hide) through the
    // client; it hands entries of an HTTPS transfer to no sink.
    curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this);
  }
}

std::string CHttpClient::ReadResult() {
  // Made only for a sink that keeps it: for the null sink it would be a
  // scrubbed copy of the whole reply, thrown away.
  if (https_ && options_.trace && options_.sink != NullDebug()) {
    std::string text = "code " + std::to_string(GetResponseCode()) + " data ";
    text += options_.trace_bodies ? body_ : ByteCount(body_.size());
    Scrub(text, false);
    std::stringstream entry;
    entry << text;
    options_.sink->OnDebug(entry);
  }
  // A transfer cut short (timeout, closed connection) after a status-200
  // header is a failure, not a reply. The body is handed over, not copied.
  if (GetResponseCode() == 200 && last_result_ == CURLE_OK) {
    return std::move(body_);
  }
  return std::string();
}

int32_t CHttpClient::GetResponseCode() {
  if (curl_ == nullptr) return -1;
  long status = 0;
  if (curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
    return -1;
  }
  if (status == 0 && last_result_ != 0) return last_result_;
  return static_cast<int32_t>(status);
}

std::string CHttpClient::GetFailureText() {
  if (curl_ == nullptr) return "no libcurl handle";
  if (!too_long_.empty()) return too_long_;
  if (ReplyTooLarge()) {
    return "the reply is larger than " + std::to_string(options_.max_reply) +
           " bytes";
  }
  if (write_failed_) return "no memory for the reply";
  if (last_result_ == CURLE_COULDNT_CONNECT && socket_error_ != 0) {
    return "no socket for the connection: " +
           platform::ErrorCodeText(socket_error_);
  }
  if (last_result_ != CURLE_OK) {
    std::string text = "libcurl error " + std::to_string(last_result_) + " (" +
                       curl_easy_strerror(static_cast<CURLcode>(last_result_)) +
                       ")";
    std::string detail(error_buffer_);
    // Some TLS back ends end the system's message with a line break.
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r' ||
                               detail.back() == ' ')) {
      detail.pop_back();
    }
    if (!detail.empty()) text += ": " + detail;
    return Hidden(std::move(text));
  }
  const int32_t status = GetResponseCode();
  if (status != 200) return "HTTP status " + std::to_string(status);
  return std::string();
}

void CHttpClient::Scrub(std::string& text, bool queries) const {
  if (queries) {
    MaskQueryStrings(text);
    MaskCredentialHeaders(text);
  }
  text = Hidden(std::move(text));
}

size_t CHttpClient::OnWriteBody(char* data, size_t size, size_t count,
                                void* user) {
  auto* client = static_cast<CHttpClient*>(user);
  const size_t n = size * count;
  std::string& body = client->body_;
  const int64_t max_reply = client->options_.max_reply;
  const uint64_t limit =
      max_reply > 0 ? static_cast<uint64_t>(max_reply) : UINT64_MAX;
  // A reply that announces no length is held to the limit here.
  if (body.size() + n > limit) {
    client->reply_too_large_ = true;
    return 0;  // libcurl ends the transfer
  }
  try {
    if (body.capacity() == 0) {
      // The announced length at once: a reply that waits for its reader
      // takes what it holds, not the room a doubling buffer would leave.
      curl_off_t length = -1;
      if (curl_easy_getinfo(client->curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                            &length) == CURLE_OK &&
          length > 0 && static_cast<uint64_t>(length) <= limit) {
        body.reserve(static_cast<size_t>(length));
      }
    }
    if (body.size() + n > body.capacity()) {
      // Doubled as a string grows, but never past the limit: a reply that
      // announces no length holds at most max_reply bytes of room.
      const uint64_t doubled = std::max<uint64_t>(body.capacity() * 2, 4096);
      body.reserve(static_cast<size_t>(
          std::max<uint64_t>(body.size() + n, std::min(doubled, limit))));
    }
    body.append(data, n);
  } catch (...) {
    // No memory for the reply: the transfer ends, as a failure.
    client->write_failed_ = true;
    return 0;
  }
  return n;
}

int CHttpClient::OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t,
                            curl_off_t) {
  // Any value but 0 makes libcurl abort the transfer.
  return static_cast<CHttpClient*>(user)->options_.watch->GoOn() ? 0 : 1;
}

curl_socket_t CHttpClient::OnOpenSocket(void* user, curlsocktype,
                                        curl_sockaddr* address) {
  auto* client = static_cast<CHttpClient*>(user);
  uint32_t error = 0;
  const uintptr_t socket = platform::Current()->OpenSocket(
      address->family, address->socktype, address->protocol, &error);
  if (socket == platform::kNoSocket) {
    client->socket_error_ = error;
    return CURL_SOCKET_BAD;
  }
  return static_cast<curl_socket_t>(socket);
}

int CHttpClient::OnTrace(CURL*, curl_infotype type, char* data, size_t size,
                         void* user) {
  // Nothing may leave this function towards libcurl but its result.
  try {
    auto* client = static_cast<CHttpClient*>(user);
    const TraceKind* kind = FindTraceKind(type);
    if (client == nullptr || kind == nullptr) return 0;
    // A redirect's credentials stay hidden from its own header on: libcurl
    // sends them to where it leads.
    if (type == CURLINFO_HEADER_IN)
      client->HideRedirectCredentials(std::string(data, size));
    // The events of an HTTPS transfer go to the debugger output alone, and
    // the null sink keeps nothing.
    const bool to_sink =
        !client->https_ && client->options_.sink != NullDebug();
    const bool to_debugger = client->debugger_;
    // Cheap way out for every event (TLS records included) nobody reads.
    if (!to_sink && !to_debugger) return 0;

    std::string text;
    text.reserve(size + 16);
    text += '\n';
    text += kind->label;
    if (type == CURLINFO_DATA_IN && !client->options_.trace_bodies) {
      text += ByteCount(size);
    } else {
      text.append(data, size);
    }
    text += "\r\n";
    client->Scrub(text, kind->may_hold_url);
    if (to_debugger) platform::Current()->DebugOutputNarrow(text);
    if (to_sink) {
      std::stringstream entry;
      entry << text;
      client->options_.sink->OnDebug(entry);
    }
  } catch (...) {
  }
  return 0;
}

}  // namespace curl
