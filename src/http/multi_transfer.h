// Several prepared HTTP clients' requests run at once on the caller's
// thread, through one libcurl multi handle:
//
//   curl::CMultiTransfer transfers;
//   transfers.Add(&first, url_a);        // both requests start now
//   transfers.Add(&second, url_b);
//   std::string a = transfers.Wait(&first);   // as first.Get(url_a) gives
//   std::string b = transfers.Wait(&second);
//
// Each request is the one CHttpClient::Get would make (its own connection,
// options and time limit); the transfers only progress together, while the
// caller waits for any one of them.
#ifndef QUORVANE_HTTP_MULTI_TRANSFER_H_
#define QUORVANE_HTTP_MULTI_TRANSFER_H_

#include <curl/curl.h>

#include <string>
#include <vector>

#include "http/http_client.h"

namespace curl {

class CMultiTransfer {
 public:
  // Creates the multi handle; when that fails every Add returns false.
  CMultiTransfer();
  // Stops every transfer not yet waited for: its connection is closed and
  // its reply dropped unread.
  // REQUIRES: every client added and not waited for is still alive.
  ~CMultiTransfer();
  CMultiTransfer(const CMultiTransfer&) = delete;
  CMultiTransfer& operator=(const CMultiTransfer&) = delete;

  // Starts the request client->Get(url) would make (consuming the client's
  // parameters). Returns false, with nothing started, when there is no
  // multi handle, the client has no easy handle or libcurl refuses it; the
  // caller may then use client->Get as usual.
  // REQUIRES: `client` is not added already and lives until its Wait
  // returns or this object is destroyed.
  bool Add(CHttpClient* client, const std::wstring& url);
  // Starts the transfer that client->BeginGet prepared on `handle`. Returns
  // false, with nothing started, when there is no multi handle or libcurl
  // refuses it; the caller may then run `handle` itself.
  // REQUIRES: as for Add; `handle` is what client->BeginGet returned.
  bool AddPrepared(CHttpClient* client, CURL* handle);

  // Runs the transfers until the client's own has ended, then returns what
  // client->Get would have returned (the body of a complete status-200
  // reply, else empty), with the client's status and result set as after a
  // Get. Other transfers that end meanwhile keep their replies for their
  // own Wait. Returns at the latest when the client's time limit is up.
  // The transfer is forgotten then: the client may go. While a watched
  // client's transfer runs (HttpOptions::watch), the handle is polled every
  // kWatchInterval, so that each transfer's watch is asked that often.
  // REQUIRES: `client` was added and not waited for yet.
  std::string Wait(CHttpClient* client);

 private:
  struct Transfer {
    CHttpClient* client;
    CURL* handle;
    bool done;
    CURLcode result;
  };

  // Moves finished transfers out of the multi handle, keeping their
  // results.
  void CollectFinished();
  Transfer* Find(CHttpClient* client);

  CURLM* multi_ = nullptr;
  std::vector<Transfer> transfers_;
};

}  // namespace curl

#endif  // QUORVANE_HTTP_MULTI_TRANSFER_H_
