#include "http/multi_transfer.h"

#include <chrono>

namespace curl {

namespace {

// Longest wait for socket activity before libcurl looks at its timers
// again; libcurl shortens it itself when a timer is due sooner.
constexpr std::chrono::milliseconds kPollInterval{1000};

}  // namespace

CMultiTransfer::CMultiTransfer() : multi_(curl_multi_init()) {}

CMultiTransfer::~CMultiTransfer() {
  if (multi_ == nullptr) return;
  for (const Transfer& t : transfers_) {
    if (!t.done) curl_multi_remove_handle(multi_, t.handle);
  }
  curl_multi_cleanup(multi_);
}

bool CMultiTransfer::Add(CHttpClient* client, const std::wstring& url) {
  if (multi_ == nullptr) return false;
  CURL* handle = client->BeginGet(url);
  return handle != nullptr && AddPrepared(client, handle);
}

bool CMultiTransfer::AddPrepared(CHttpClient* client, CURL* handle) {
  if (multi_ == nullptr) return false;
  transfers_.reserve(transfers_.size() + 1);  // no throw once added
  if (curl_multi_add_handle(multi_, handle) != CURLM_OK) return false;
  transfers_.push_back(Transfer{client, handle, false, CURLE_OK});
  // Under way now, not only at the first Wait: the connection is begun.
  int running = 0;
  curl_multi_perform(multi_, &running);
  return true;
}

CMultiTransfer::Transfer* CMultiTransfer::Find(CHttpClient* client) {
  for (Transfer& t : transfers_) {
    if (t.client == client) return &t;
  }
  return nullptr;
}

void CMultiTransfer::CollectFinished() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    for (Transfer& t : transfers_) {
      if (t.handle != msg->easy_handle || t.done) continue;
      t.done = true;
      t.result = msg->data.result;
      // The message points into the handle: read it before the removal.
      curl_multi_remove_handle(multi_, t.handle);
      break;
    }
  }
}

std::string CMultiTransfer::Wait(CHttpClient* client) {
  Transfer* t = Find(client);
  if (t == nullptr) return std::string();
  // A watched transfer is asked at every round (libcurl calls its progress
  // function from curl_multi_perform), also while nothing arrives.
  const std::chrono::milliseconds poll =
      client->options().watch != nullptr ? kWatchInterval : kPollInterval;
  while (!t->done) {
    int running = 0;
    const CURLMcode code = curl_multi_perform(multi_, &running);
    CollectFinished();
    if (t->done) break;
    // A multi handle that fails, or reports nothing running while this
    // transfer has not ended, would never end it: give up on it.
    if (code != CURLM_OK || running == 0 ||
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(poll.count()),
                        nullptr) != CURLM_OK) {
      curl_multi_remove_handle(multi_, t->handle);
      t->done = true;
      t->result = CURLE_FAILED_INIT;
    }
  }
  const CURLcode result = t->result;
  // Forgotten here: a client made later at the same address is another.
  transfers_.erase(transfers_.begin() + (t - transfers_.data()));
  return client->EndGet(result);
}

}  // namespace curl
