// The TLS state the HTTPS requests of one run share: the trusted
// certificates, read once, and a libcurl share handle with the TLS session
// cache and the DNS cache, so that every request after the first resumes the
// first one's session instead of making a full handshake. Every request
// still makes a new connection and verifies peer and host name.
//
// Built with QUORVANE_TLS_SCHANNEL (libcurl on Windows' own TLS, no
// OpenSSL) there is no shared store: the context hands each request the
// "cainfo" file's bytes, read once through the platform seam, as a blob
// (CURLOPT_CAINFO_BLOB), so that no path of ours reaches libcurl.
//
//   curl::CTlsContext tls(settings.ca_info);
//   curl::HttpOptions options;         // a client per request, as before
//   options.tls_context = &tls;        // not owned; tls outlives the client
//   curl::CHttpClient client(options);
#ifndef QUORVANE_HTTP_TLS_CONTEXT_H_
#define QUORVANE_HTTP_TLS_CONTEXT_H_

#include <curl/curl.h>

#include <mutex>
#include <string>

struct x509_store_st;  // OpenSSL's X509_STORE

namespace curl {

// The TLS options of every request (CURLOPT_SSL_OPTIONS). On Schannel the
// revocation check is made at its best effort
// (CURLSSLOPT_REVOKE_BEST_EFFORT): a certificate its authority lists as
// revoked still fails, but one whose CRL or OCSP responder cannot be
// reached (a network without the internet, a private CA without CRL
// points) does not fail every run, as Schannel's strict default would. On
// OpenSSL, which checks no revocation, libcurl's defaults (0).
constexpr long TlsOptions() {
#if QUORVANE_TLS_SCHANNEL
  return CURLSSLOPT_REVOKE_BEST_EFFORT;
#else
  return 0;
#endif
}

// Keeps the TLS connections of `handle` from writing their secrets to the
// file that the environment variable SSLKEYLOGFILE names, which libcurl's
// OpenSSL back end otherwise does for every connection: its key-log
// callback is cleared on each connection's SSL_CTX (CURLOPT_SSL_CTX_FUNCTION,
// which CTlsContext::Apply may set again with a callback that does the
// same). Nothing to do on Schannel, which writes no key log. Call it after
// every curl_easy_reset.
void KeepNoKeyLog(CURL* handle);

// Reads the CA file `ca_info` through the platform seam into *pem. On
// failure returns false with "cainfo <path>: <reason>" in *failure.
bool ReadCaFile(const std::wstring& ca_info, std::string* pem,
                std::wstring* failure);

// Makes `handle` trust the certificates of the PEM text `pem` alone
// (CURLOPT_CAINFO_BLOB, copied; no certificate directory). An empty `pem`
// trusts nothing.
void TrustOnly(CURL* handle, const std::string& pem);

class CTlsContext {
 public:
  // Trusts the certificates of the PEM file `ca_info` alone, or libcurl's
  // built-in trust store when `ca_info` is empty; verification is never
  // turned off. The file is read through the platform seam (a regular file,
  // at most platform::kMaxReadBytes). On failure (the file cannot be read
  // or holds no certificate) ok() is false and failure() says why.
  // On OpenSSL the store is made once and shared; otherwise Apply gives
  // each handle the file's bytes or leaves it the default store.
  explicit CTlsContext(const std::wstring& ca_info);
  // REQUIRES: no easy handle still uses the share (every handle given to
  // Apply has been cleaned up or given another share).
  ~CTlsContext();
  CTlsContext(const CTlsContext&) = delete;
  CTlsContext& operator=(const CTlsContext&) = delete;

  // Sets up `handle` for its next transfer (call it after every
  // curl_easy_reset): attaches it to the share and, when there is a store,
  // makes its TLS connections trust the store instead of loading a trust
  // store of their own (CURLOPT_CAINFO and CURLOPT_CAPATH cleared).
  // Returns true when the store is in use for `handle`; false when the
  // handle verifies against what CURLOPT_CAINFO names (no store, or libcurl
  // refuses the TLS context callback), which the caller then sets as it
  // would without a context.
  // With QUORVANE_TLS_SCHANNEL: gives the handle the file's bytes and
  // returns true when `ca_info` was not empty; false otherwise (the
  // system's store verifies).
  // REQUIRES: this context outlives `handle`.
  bool Apply(CURL* handle);

  // False when the CA file named could not be used; nothing should then be
  // fetched with this context (Apply gives handles a trust store that
  // trusts nothing, so a handshake would fail anyway).
  bool ok() const { return failure_.empty(); }
  // Why the CA file could not be used: "cainfo <path>: <reason>".
  const std::wstring& failure() const { return failure_; }

 private:
  // CURLOPT_SSL_CTX_FUNCTION: gives the connection's SSL_CTX the store.
  static CURLcode OnSslContext(CURL* handle, void* ssl_ctx, void* user);
  static void OnLock(CURL* handle, curl_lock_data data, curl_lock_access access,
                     void* user);
  static void OnUnlock(CURL* handle, curl_lock_data data, void* user);
  // Gives `handle` the CA file's bytes; false when no file was named.
  bool ApplyCaBytes(CURL* handle);

  std::wstring failure_;
  bool from_file_ = false;  // a CA file was named
  std::string pem_;         // its bytes, for handles without the store
  x509_store_st* store_ = nullptr;
  CURLSH* share_ = nullptr;
  // One per kind of shared data; libcurl asks for a lock on every access.
  std::mutex locks_[CURL_LOCK_DATA_LAST];
};

}  // namespace curl

#endif  // QUORVANE_HTTP_TLS_CONTEXT_H_
