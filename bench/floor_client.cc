/*
 * Fetches eight report tables over HTTP with libcurl and counts the replies that pass one shared
 * test. Both entry points configure handles through SetUp and build addresses with TableUrl, and
 * Append collects each reply in a string that must outlive its transfer. One reuses a single
 * handle and buffer in turn; the other gives each request its own pair and drives them from one
 * loop.
 */
#include "floor_client.h"

#include <curl/curl.h>

const char* const kRunTableCodes[8] = {"zzs102000", "zzs102010", "zzs102020",
                                       "zzs102030", "zzs102040", "zzs102050",
                                       "zzs101020", "zzs101021"};

namespace {

// libcurl may deliver a body in several pieces, so each is appended; returning fewer bytes than it
// offered would abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Percent-encodes a query value, so "a&b" becomes "a%26b" and cannot start another parameter. If
// libcurl returns null, the raw text is used.
std::string Escaped(CURL* handle, const std::string& raw) {
  char* escaped =
      curl_easy_escape(handle, raw.data(), static_cast<int>(raw.size()));
  if (escaped == nullptr) return raw;
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

// Sets `handle` up for the GETs of a run; the body goes to `body`.
void SetUp(CURL* handle, const FloorTarget& target, std::string* body) {
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  // The option call is variadic, so the enum constant needs the cast to the long that libcurl
  // reads.
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                   static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
  if (!target.ca_file.empty())
    curl_easy_setopt(handle, CURLOPT_CAINFO, target.ca_file.c_str());
  // libcurl keeps the store it loaded (CURLOPT_CA_CACHE_TIMEOUT) only when it
  // comes from a CA file alone; the built-in directory would make it load
  // the file again for every connection.
  curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char*>(nullptr));
}

std::string TableUrl(CURL* handle, const FloorTarget& target,
                     const char* code) {
  return target.base_url + "/sbbGs/query?bh=" + code +
         "&sbbId=" + Escaped(handle, target.sbb_id) +
         "&token=" + Escaped(handle, target.token);
}

// The status is read only after a completed transfer; a 200 reply with an empty body still fails.
bool Succeeded(CURL* handle, CURLcode result, const std::string& body) {
  long status = 0;
  return result == CURLE_OK &&
         curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) ==
             CURLE_OK &&
         status == 200 && !body.empty();
}

}  // namespace

int EightBareGets(const FloorTarget& target) {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return 0;
  std::string body;
  SetUp(handle, target, &body);
  int ok = 0;
  for (const char* code : kRunTableCodes) {
    // Append only adds, so an earlier reply left here would make an empty one pass.
    body.clear();
    const std::string url = TableUrl(handle, target, code);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    const CURLcode result = curl_easy_perform(handle);
    if (Succeeded(handle, result, body)) ++ok;
  }
  curl_easy_cleanup(handle);
  return ok;
}

int EightBareGetsAtOnce(const FloorTarget& target) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return 0;
  CURL* handles[8] = {};
  std::string bodies[8];
  for (int i = 0; i < 8; ++i) {
    handles[i] = curl_easy_init();
    // A missing handle costs one success; the other requests still run.
    if (handles[i] == nullptr) continue;
    SetUp(handles[i], target, &bodies[i]);
    const std::string url = TableUrl(handles[i], target, kRunTableCodes[i]);
    curl_easy_setopt(handles[i], CURLOPT_URL, url.c_str());
    curl_easy_setopt(handles[i], CURLOPT_TIMEOUT, 100L);
    curl_multi_add_handle(multi, handles[i]);
  }
  int ok = 0;
  int running = 1;
  while (running > 0) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int left = 0;
    // Drained before `running` is tested again, so transfers finishing in the last pass are
    // counted.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      for (int i = 0; i < 8; ++i) {
        if (handles[i] == msg->easy_handle &&
            Succeeded(handles[i], msg->data.result, bodies[i])) {
          ++ok;
        }
      }
    }
    if (running > 0 &&
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
      break;
  }
  for (CURL* handle : handles) {
    if (handle == nullptr) continue;
    // Also detaches transfers left unfinished by an early break, before their handles are freed.
    curl_multi_remove_handle(multi, handle);
    curl_easy_cleanup(handle);
  }
  curl_multi_cleanup(multi);
  return ok;
}
