// The report query: fetches one report table of a VAT return from the
// tax-declaration web service.
#ifndef QUORVANE_REPORT_TAX_REQUES_H_
#define QUORVANE_REPORT_TAX_REQUES_H_

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/http_client.h"
#include "http/multi_transfer.h"
#include "http/proxy.h"
#include "http/tls_context.h"
#include "settings/settings.h"

// The most JSON values one reply may hold, counted before it is parsed
// (CountJsonValues): a value takes jsoncpp up to about 210 bytes, so the
// trees of the two relief tables, which the conversion holds at once, stay
// within 600 MB with what their strings hold, and a call within 1 GiB with
// eight replies of the default maxreply (64 MiB) waiting at once. A
// legitimate table of relief rows (9 values a row) may have 111,000 rows.
constexpr uint64_t kMaxReplyValues = 1000000;

// One TaxReques serves all queries of a run, made as the run's settings
// say. The HTTP client it makes for each query traces its transfer for the
// debugger output and keeps no entry. It owns the run's TLS context, made at
// its first query from the settings' ca_info: the trust store is read once
// and the later queries resume the first one's TLS session; the context
// goes with the TaxReques.
class TaxReques {
 public:
  // Queries the web service at settings.host_url, trusting settings.ca_info
  // (when not empty), each query limited to settings.timeout seconds and
  // its reply to settings.max_reply MiB. `watch`, when given, watches every
  // transfer (curl::HttpOptions::watch): a query takes no longer than it
  // leaves, and ends when it says so. Not owned; it outlives the object.
  // Every query goes through `proxy` (curl::ChooseProxy of the settings;
  // by default a direct connection), and a failed transfer's message names
  // it. With settings.log_document false no reply body enters the trace.
  // REQUIRES: proxy.failure is empty.
  explicit TaxReques(Settings settings, curl::CTransferWatch* watch = nullptr,
                     curl::ProxyInForce proxy = curl::ProxyInForce())
      : settings_(std::move(settings)),
        watch_(watch),
        proxy_(std::move(proxy)) {}
  TaxReques(TaxReques&&) = default;
  TaxReques& operator=(TaxReques&&) = default;

  // Sends GET host_url + "/sbbGs/query" ?bh=<bh>&sbbId=<sbbId>&token=
  // <token> and reads the reply
  // {"code", "data", "message"} as UTF-8 JSON.
  // true: "code" is the string "200"; `data` holds a copy of "data" (null
  //   when absent); every string in it is UTF-8.
  // false, `message` the cause: no complete status-200 reply (no
  //   connection, timeout, TLS failure, another status) -> the client's
  //   GetFailureText, for a timeout followed by the limits in force, and
  //   through a proxy followed by the proxy ("; the proxy: http://h:3128").
  // false, `message` set: the reply (up to its first NUL) as ReadReply
  //   reads it with max_values, tokens hidden, cut to kMaxCauseBytes (at
  //   a character) as the run log's line is.
  // false, `message` set, nothing sent: ca_info names a file that is
  //   not a readable regular file of certificates -> which file and why.
  // `data` is emptied first in every case. Logs "taxTableJson" and the URL
  // without the query string as curl::LoggedUrl shows it; the first query
  // of a TaxReques also logs a warning when the URL is plain HTTP.
  bool Query(std::string bh);

  // Sends the queries of `codes` now, all at once, each as Query would send
  // it (its own connection, the timeout for each); their replies
  // wait here. A later Query of one of these codes logs and reads its
  // reply exactly as if it had sent it then, in any order of the calls;
  // a code started twice is queried once per start. Replies never asked
  // for are dropped unread with this object. A query that cannot be
  // started is simply sent by its Query.
  // REQUIRES: this object is not moved while started queries are pending.
  void StartAll(const std::vector<std::string>& codes);

  std::string token;     // the caller's bytes, sent as "token"
  std::string sbbId;     // the caller's bytes, sent as "sbbId"
  Json::Value data;      // "data" of the last successful query
  std::wstring message;  // failure text of the last failed query that had one
  // The most JSON values a reply may hold (ReadReply); tests lower it.
  uint64_t max_values = kMaxReplyValues;

 private:
  // A query sent by StartAll whose reply Query has not read yet.
  struct Started {
    std::string bh;
    std::unique_ptr<curl::CHttpClient> client;
  };

  // Makes the run's TLS context at the first call; false when its CA file
  // cannot be used (tls_->failure() tells why).
  bool TlsReady();
  // A client for one query of table `bh`, parameters added.
  // REQUIRES: TlsReady() was true.
  std::unique_ptr<curl::CHttpClient> NewClient(const std::string& bh);
  // The status check, reading and failure text of a finished query.
  bool Finish(curl::CHttpClient& client, std::string text);

  Settings settings_;
  curl::CTransferWatch* watch_;
  curl::ProxyInForce proxy_;
  // Destroyed in reverse: the transfers end before their clients are
  // cleaned up, the clients before the TLS context they share.
  std::unique_ptr<curl::CTlsContext> tls_;
  std::vector<Started> started_;
  std::unique_ptr<curl::CMultiTransfer> transfers_;
  bool queried_ = false;  // the first Query of the run has begun
};

// Parses `text` as the web service's replies are read: a UTF-8 byte-order
// mark skipped, comments allowed, any top-level value, text after the
// value ignored, a duplicate key keeps the last value, nesting limited to
// 64 levels. Stores the document in *root and returns true; returns false
// (and leaves *root null) for text that is not JSON, too deeply nested
// JSON included.
bool ParseReplyJson(const std::string& text, Json::Value* root);

// The number of JSON values in `text`, counted in one pass without building
// them: every object, array, string that is no key, number and literal
// outside strings and comments. For JSON text it is the number of values a
// parse makes of it (text after the value counted too); for other text a
// count of what looks like values.
//   {"code":"200","data":[0,0]}  -> 5
uint64_t CountJsonValues(const std::string& text);

// Reads the body of a status-200 reply (up to its first NUL) as Query does.
// More than `max_values` values (CountJsonValues): returns false with
//   the reply holds 31457283 JSON values, more than the 1000000 a reply
//   may hold
// in *failure, nothing parsed. "code" the string "200": stores its "data"
// in *data (null when absent) and returns true. Otherwise returns false
// with the failure text (UTF-8) in *failure, *data left alone: the whole
// text when it is not JSON ("the reply is empty" for no text), "the reply
// is not a JSON object" when its top level is something else, else its
// "message" as text (a string as it is, a number or boolean in JSON form,
// an object or array as compact JSON), or, when that is empty, absent or
// null, which code came:
//   the reply's code is "500", with no message
bool ReadReply(std::string text, Json::Value* data, std::string* failure,
               uint64_t max_values = kMaxReplyValues);

#endif  // QUORVANE_REPORT_TAX_REQUES_H_
