#include "http/tls_context.h"

#include <cstring>

#if !QUORVANE_TLS_SCHANNEL
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#endif

#include "platform/platform.h"

namespace curl {

namespace {

#if !QUORVANE_TLS_SCHANNEL

// Only libcurl's OpenSSL back end hands an SSL_CTX to the context callback.
bool BackendIsOpenSsl() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info != nullptr && info->ssl_version != nullptr &&
         std::strncmp(info->ssl_version, "OpenSSL", 7) == 0;
}

// libcurl's built-in CA file and directory (either may be empty).
bool BuiltInCaLocations(std::string* file, std::string* directory) {
  CURL* probe = curl_easy_init();
  if (probe == nullptr) return false;
  char* ca_file = nullptr;
  char* ca_path = nullptr;
  if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &ca_file) == CURLE_OK &&
      ca_file != nullptr) {
    *file = ca_file;
  }
  if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &ca_path) == CURLE_OK &&
      ca_path != nullptr) {
    *directory = ca_path;
  }
  curl_easy_cleanup(probe);
  return !file->empty();
}

// Adds every certificate and CRL of the PEM text to `store`; the number of
// certificates added.
int LoadPem(X509_STORE* store, const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return 0;
  STACK_OF(X509_INFO)* infos =
      PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (infos == nullptr) return 0;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1)
      ++added;
    if (info->crl != nullptr) X509_STORE_add_crl(store, info->crl);
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return added;
}

// CURLOPT_SSL_CTX_FUNCTION of a handle without the run's store.
CURLcode OnSslContextNoKeyLog(CURL*, void* ssl_ctx, void*) {
  SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(ssl_ctx), nullptr);
  return CURLE_OK;
}

#endif  // QUORVANE_TLS_SCHANNEL

}  // namespace

void KeepNoKeyLog(CURL* handle) {
#if QUORVANE_TLS_SCHANNEL
  (void)handle;
#else
  // Refused by a back end that hands no SSL_CTX (and writes no key log).
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &OnSslContextNoKeyLog);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, nullptr);
#endif
}

bool ReadCaFile(const std::wstring& ca_info, std::string* pem,
                std::wstring* failure) {
  std::string reason;
  if (platform::ReadRegularFile(platform::Current(), ca_info,
                                platform::kMaxReadBytes, pem, &reason)) {
    return true;
  }
  *failure =
      L"cainfo " + ca_info + L": " + std::wstring(reason.begin(), reason.end());
  return false;
}

void TrustOnly(CURL* handle, const std::string& pem) {
  // libcurl refuses an empty blob; one byte that is no certificate holds
  // none.
  const std::string text = pem.empty() ? std::string("-") : pem;
  curl_blob blob;
  blob.data = const_cast<char*>(text.data());
  blob.len = text.size();
  blob.flags = CURL_BLOB_COPY;
  curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char*>(nullptr));
}

CTlsContext::CTlsContext(const std::wstring& ca_info) {
  share_ = curl_share_init();
  if (share_ != nullptr) {
    const bool shared =
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CTlsContext::OnLock) ==
            CURLSHE_OK &&
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC,
                          &CTlsContext::OnUnlock) == CURLSHE_OK &&
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
        curl_share_setopt(share_, CURLSHOPT_SHARE,
                          CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (shared) {
      // Loopback and literal addresses resolve without it; a host name once.
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    } else {
      curl_share_cleanup(share_);
      share_ = nullptr;
    }
  }

  from_file_ = !ca_info.empty();
  if (from_file_ && !ReadCaFile(ca_info, &pem_, &failure_)) pem_.clear();

    // From here on, the rest of the constructor, the destructor and Apply
    // are the back end's own.
#if QUORVANE_TLS_SCHANNEL
}

CTlsContext::~CTlsContext() {
  if (share_ != nullptr) curl_share_cleanup(share_);
}

bool CTlsContext::Apply(CURL* handle) {
  if (share_ != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share_);
  return ApplyCaBytes(handle);
}

#else  // OpenSSL

  if (!BackendIsOpenSsl()) return;
  std::string file;
  std::string directory;
  if (ca_info.empty() && !BuiltInCaLocations(&file, &directory)) return;
  store_ = X509_STORE_new();
  if (store_ == nullptr) return;
  if (from_file_) {
    // A failed file leaves the store empty: it trusts nothing.
    if (ok() && LoadPem(store_, pem_) == 0) {
      failure_ = L"cainfo " + ca_info + L": no certificate in the file";
    }
  } else {
    // libcurl's own built-in locations, not a path of ours.
    X509_STORE_load_locations(store_, file.c_str(), nullptr);
    if (!directory.empty()) {
      X509_STORE_load_locations(store_, nullptr, directory.c_str());
    }
  }
  // What libcurl sets on the store it makes for each connection: an
  // intermediate in the trust store may end the chain, and trusted
  // certificates are preferred while the chain is built.
  X509_STORE_set_flags(store_,
                       X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
  // Errors of the failed loads must not be taken for a later call's.
  ERR_clear_error();
}

CTlsContext::~CTlsContext() {
  if (share_ != nullptr) curl_share_cleanup(share_);
  if (store_ != nullptr) X509_STORE_free(store_);
}

bool CTlsContext::Apply(CURL* handle) {
  if (share_ != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share_);
  if (store_ == nullptr) return ApplyCaBytes(handle);
  if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION,
                       &CTlsContext::OnSslContext) != CURLE_OK) {
    return false;
  }
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, this);
  // The connection's own store stays empty; the callback replaces it.
  curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  return true;
}

CURLcode CTlsContext::OnSslContext(CURL*, void* ssl_ctx, void* user) {
  auto* context = static_cast<CTlsContext*>(user);
  if (context == nullptr || context->store_ == nullptr ||
      X509_STORE_up_ref(context->store_) != 1) {
    // Without the store nothing could be verified: no handshake.
    return CURLE_SSL_CACERT_BADFILE;
  }
  // The SSL_CTX takes the reference and frees its own empty store.
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), context->store_);
  return OnSslContextNoKeyLog(nullptr, ssl_ctx, nullptr);
}

#endif  // QUORVANE_TLS_SCHANNEL

bool CTlsContext::ApplyCaBytes(CURL* handle) {
  if (!from_file_) return false;
  // A failed file leaves pem_ empty: nothing is trusted.
  TrustOnly(handle, pem_);
  return true;
}

void CTlsContext::OnLock(CURL*, curl_lock_data data, curl_lock_access,
                         void* user) {
  auto* context = static_cast<CTlsContext*>(user);
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) context->locks_[data].lock();
}

void CTlsContext::OnUnlock(CURL*, curl_lock_data data, void* user) {
  auto* context = static_cast<CTlsContext*>(user);
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) context->locks_[data].unlock();
}

}  // namespace curl
