// A thin HTTP client over one libcurl easy handle: collects query
// parameters, performs one blocking GET at a time and hands back the reply
// body only for a complete reply with status 200.
#ifndef QUORVANE_HTTP_HTTP_CLIENT_H_
#define QUORVANE_HTTP_HTTP_CLIENT_H_

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "http/debug.h"

namespace curl {

class CTlsContext;

// The scheme of a request to `url` as libcurl reads the URL, lower-cased:
// the URL's own, or "https" for a URL that names none. Empty when libcurl
// cannot parse the URL.
std::string UrlScheme(const std::string& url);

// `text` with the ASCII letters A to Z in lower case, every other byte kept
// (a scheme, a host or a percent-escape compared in any case).
std::string LowerAscii(std::string text);

// The host of `url` as libcurl reads the URL; empty when it names none or
// libcurl cannot parse it.
std::string UrlHost(const std::string& url);

// The URL `url` (test.ini's text) in the form handed to libcurl: UTF-8,
// with every byte outside ASCII percent-encoded, so that no character is
// lost or turned into one that means something in a URL (a '?' starting a
// query string):
//   L"https://h/api/\x4E2D" gives "https://h/api/%E4%B8%AD"
std::string RequestUrl(const std::wstring& url);

// Why libcurl's URL parser cannot read `url` (as RequestUrl gives it) as
// a request reads it, in libcurl's words ("Bad path", "No host part in the
// URL"); empty when it can.
std::string UrlParseFailure(const std::string& url);

// `url` as the run log shows it: read by libcurl's URL parser as a request
// reads it (https when it names no scheme) and written back by it, with the
// user name and password, whatever characters they hold, as one "****":
//   "https://bob:it's@h/a" gives "https://****@h/a"
//   "h:8080/a" gives "https://h:8080/a"
// "(unparsable URL)" when libcurl cannot read it (a request to it fails).
std::string LoggedUrl(const std::string& url);

// The longest limit libcurl sets for a transfer, INT_MAX milliseconds
// (about 24.8 days): it refuses a longer one and would then set none.
constexpr std::chrono::seconds kMaxTransferTimeout{2147483};

// Watches the transfers of a client as they run, on the thread that runs
// them: each is asked GoOn at least every kWatchInterval while it runs
// (libcurl's progress function, CURLOPT_XFERINFOFUNCTION), and takes no
// longer than TimeLeft() from its start.
class CTransferWatch {
 public:
  virtual ~CTransferWatch() = default;
  // False ends the transfer at once, as failed (CURLE_ABORTED_BY_CALLBACK);
  // every transfer asked after that ends likewise.
  virtual bool GoOn() noexcept = 0;
  // The most a transfer started now may take; duration::max() when the
  // watch sets no bound. The watch ends the transfer itself once that is
  // up (GoOn); libcurl's own limit stands kWatchGrace behind it, should
  // the watch not be asked in time.
  virtual std::chrono::milliseconds TimeLeft() noexcept = 0;
};

// How often a watched transfer is asked whether to go on, at the least.
constexpr std::chrono::milliseconds kWatchInterval{100};
// How long after the watch's bound libcurl ends a transfer itself: long
// enough for the watch to be asked a few times first, so that a transfer
// that reaches the bound ends by the watch's word, as the watch's failure.
constexpr std::chrono::milliseconds kWatchGrace{500};

// The longest request URL sent, query string included: libcurl builds a
// request in a buffer of 1 MiB and takes no text longer than 8,000,000
// bytes. A longer one is not sent (GetFailureText says why).
constexpr size_t kMaxRequestUrl = 1000000;

// How a client makes its requests; a default HttpOptions is a plain client
// without a trace.
struct HttpOptions {
  // Traces every transfer: each libcurl event becomes an entry for the
  // debugger output (when something reads it,
  // platform::Platform::DebugOutputWanted) and for `sink`. An HTTPS request
  // (any URL but an http:// one, by libcurl's reading of its scheme) hands
  // its events to the debugger output alone and `sink` only one summary
  // entry, "code <status> data <body>", after the transfer. No entry is
  // made for NullDebug(), which would keep none.
  bool trace = false;
  // Receives the trace entries; not owned. NullDebug() keeps none.
  // REQUIRES: not null; outlives the client.
  CDebug* sink = NullDebug();
  // Overall limit of a transfer; zero means none. libcurl takes at most
  // kMaxTransferTimeout: a longer limit is held to that.
  std::chrono::seconds timeout{100};
  // Limit for making the connection.
  std::chrono::seconds connect_timeout{10};
  // Longest reply body taken, in bytes (0: no limit): a reply that
  // announces a longer one is refused at once, one that grows past it is
  // ended there. Either way the request yields no body and ReplyTooLarge()
  // is true.
  int64_t max_reply = int64_t{64} << 20;
  // Most redirects followed in one transfer; more ends it with an error.
  int32_t max_redirects = 10;
  // PEM file of the trusted certificate authorities; empty: libcurl's
  // built-in trust store. Peer and host name are verified either way.
  // Not read while tls_context supplies the trust store.
  std::wstring ca_info;
  // The TLS state of the run this client belongs to (trust store, TLS
  // session and DNS caches), shared with the run's other clients; not
  // owned. Null: each connection loads its trust store (ca_info or the
  // built-in one) and TLS sessions live only as long as the handle.
  // REQUIRES: the context outlives the client.
  CTlsContext* tls_context = nullptr;
  // The proxy of every transfer (CURLOPT_PROXY, UTF-8; ProxyInForce), and
  // the hosts reached without it (CURLOPT_NOPROXY). Empty: a direct
  // connection; libcurl reads no environment variable either way. The
  // proxy's user name and password are hidden in the trace like the URL's.
  std::string proxy;
  std::string no_proxy;
  // False keeps the reply bodies out of the trace: the entries of the data
  // received, and the summary entry of an HTTPS request, show only how many
  // bytes came ("data<= (512 bytes)").
  bool trace_bodies = true;
  // Watches every transfer of the client; not owned. Null: none. A watched
  // Get runs its transfer through a multi handle of its own (as
  // CMultiTransfer), polled every kWatchInterval: curl_easy_perform lets
  // up to a second pass between two progress calls while nothing arrives.
  // REQUIRES: the watch outlives the client.
  CTransferWatch* watch = nullptr;
};

class CHttpClient {
 public:
  // Creates the easy handle for requests made as `options` say. When that
  // fails nothing is reported: every request then yields an empty body and
  // GetResponseCode() returns -1.
  explicit CHttpClient(HttpOptions options = HttpOptions());
  // Cleans the handle up, then calls Release() on the options' sink.
  virtual ~CHttpClient();
  CHttpClient(const CHttpClient&) = delete;
  CHttpClient& operator=(const CHttpClient&) = delete;

  // Adds one query parameter for the next request (no duplicate check).
  // Parameters go out sorted by name, byte by byte as unsigned characters,
  // equal names in the order added: "bh", "token", "sbbId" are sent as
  // bh=..&sbbId=..&token=... Names and values are percent-escaped
  // (A-Z a-z 0-9 - . _ ~ stay); an empty name is not sent, an empty value
  // is sent as "name=".
  void AddParam(std::string name, std::string value);

  // GET of `url` (as RequestUrl gives it) followed by "?" and the query
  // string when there are parameters; the URL itself is not inspected.
  // Consumes the parameters. Returns the body of a reply with status 200
  // whose transfer completed, handed over as it was received (no copy; a
  // chunked transfer decoded); an empty string in every other case (no
  // handle, a URL longer than kMaxRequestUrl, which is not sent, transfer
  // error or timeout, TLS failure, any other status, a reply longer than
  // options().max_reply).
  // A URL without a scheme is requested over HTTPS. Redirects are followed
  // (at most max_redirects, HTTP and HTTPS only; only HTTPS unless the URL
  // itself is plain HTTP) and carry no Referer. The user name and password
  // of the URL, and of every URL a redirect names, as libcurl's URL parser
  // finds them, are hidden in the trace like the texts of HideInTrace.
  std::string Get(const std::wstring& url);
  std::string Get(const std::string& url);

  // Get in two halves, for a driver that runs several transfers at once
  // (CMultiTransfer): BeginGet sets the handle up exactly as Get(url) would
  // and consumes the parameters, but runs nothing; it returns the handle,
  // or null when there is none. EndGet takes the libcurl result of the
  // transfer the caller ran on that handle and returns what Get would.
  // REQUIRES for EndGet: BeginGet returned a handle and its transfer ended.
  CURL* BeginGet(const std::wstring& url);
  CURL* BeginGet(const std::string& url);
  std::string EndGet(CURLcode result);

  // -1 when there is no handle or libcurl cannot tell the status; else the
  // HTTP status of the last transfer, a status of 0 replaced by the last
  // libcurl result when that is not 0.
  int32_t GetResponseCode();
  // The libcurl result of the last transfer (CURLE_OK, 0, before any).
  int32_t GetLastResult() const { return last_result_; }
  // Why the last transfer yielded no body, for people: libcurl's text of
  // its result with the detail it gave (CURLOPT_ERRORBUFFER), e.g.
  //   libcurl error 7 (Couldn't connect to server): Failed to connect to
  //   127.0.0.1 port 9 after 0 ms: Connection refused
  // or "HTTP status 503" for a complete reply with another status than
  // 200, "the reply is larger than N bytes" past max_reply, "the request
  // is too long: ..." for a URL longer than kMaxRequestUrl, or "no socket
  // for the connection: EMFILE: Too many open files" when the system made
  // none. Texts given to HideInTrace are masked. Empty after a complete
  // status-200 reply.
  std::string GetFailureText();
  // True when the last reply was longer than max_reply and so refused.
  bool ReplyTooLarge() const {
    return reply_too_large_ || last_result_ == CURLE_FILESIZE_EXCEEDED;
  }

  // A text (a secret such as a token) that no trace entry may show in any
  // form a URL or a service's echo may give it: as it is, each byte
  // percent-escaped or not, in upper- or lower-case hex, a space as '+'.
  // Each occurrence is shown as asterisks, one per character of the form.
  // Empty texts are ignored. Kept for the client's life.
  //   "tok+en/x" hides "tok%2ben%2fx", "tok%2Ben/x", "tok+en/x"
  void HideInTrace(const std::string& text);
  // `text` with every form of every text given to HideInTrace shown as
  // asterisks, for a reply text that is logged.
  std::string Hidden(std::string text) const;

  // The options the client was made with.
  const HttpOptions& options() const { return options_; }

 private:
  // Compares names byte by byte as unsigned characters, shorter first on
  // a common prefix.
  struct ByteLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  // HideInTrace of the user name and password of `url` (read relative to
  // the request's URL), as written and decoded.
  void HideCredentials(const std::string& url);
  // HideCredentials of the URL of every Location line of `header`.
  void HideRedirectCredentials(const std::string& header);
  std::string BuildQuery();
  void Prepare(const std::string& url);
  std::string ReadResult();
  // Masks hidden texts in `text` and, when `queries`, the query strings and
  // credentials headers.
  void Scrub(std::string& text, bool queries) const;

  static size_t OnWriteBody(char* data, size_t size, size_t count, void* user);
  static curl_socket_t OnOpenSocket(void* user, curlsocktype purpose,
                                    curl_sockaddr* address);
  static int OnTrace(CURL* handle, curl_infotype type, char* data, size_t size,
                     void* user);
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t,
                        curl_off_t);

  std::multimap<std::string, std::string, ByteLess> params_;
  // Grows by what libcurl hands over; reserved at the announced length.
  std::string body_;
  bool https_ = false;  // the request being made is not plain HTTP
  // Someone read the debugger output when the request was prepared.
  bool debugger_ = false;
  int32_t last_result_ = 0;
  HttpOptions options_;
  CURL* curl_ = nullptr;
  std::vector<std::string> hidden_;
  std::string request_url_;  // of the request being made, for redirects
  char error_buffer_[CURL_ERROR_SIZE] = {};
  bool reply_too_large_ = false;  // the write function ended the transfer
  bool write_failed_ = false;     // no memory for the body
  // Why the request was not sent, its URL being too long; empty when it was.
  std::string too_long_;
  // The parameters' escaped sizes, for too_long_.
  std::string query_sizes_;
  // The platform's error of the connection's socket that could not be made.
  uint32_t socket_error_ = 0;
};

}  // namespace curl

#endif  // QUORVANE_HTTP_HTTP_CLIENT_H_
