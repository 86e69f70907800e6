#include "floor_client.h"

#include <curl/curl.h>

const char* const kRunTableCodes[8] = {"zzs102000", "zzs102010", "zzs102020", "zzs102030",
                                       "zzs102040", "zzs102050", "zzs101020", "zzs101021"};

namespace {

size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::string Escaped(CURL* handle, const std::string& raw) {
  char* escaped = curl_easy_escape(handle, raw.data(), static_cast<int>(raw.size()));
  if (escaped == nullptr) return raw;
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

}  // namespace

int EightBareGets(const FloorTarget& target) {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return 0;
  std::string body;
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  if (!target.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, target.ca_file.c_str());
  // libcurl keeps the store it loaded (CURLOPT_CA_CACHE_TIMEOUT) only when it
  // comes from a CA file alone; the built-in directory would make it load
  // the file again for every connection.
  curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char*>(nullptr));

  const std::string query = "&sbbId=" + Escaped(handle, target.sbb_id) +
                            "&token=" + Escaped(handle, target.token);
  int ok = 0;
  for (const char* code : kRunTableCodes) {
    body.clear();
    const std::string url = target.base_url + "/sbbGs/query?bh=" + code + query;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    long status = 0;
    if (curl_easy_perform(handle) == CURLE_OK &&
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
        status == 200 && !body.empty()) {
      ++ok;
    }
  }
  curl_easy_cleanup(handle);
  return ok;
}
