#include "tls_certs/tls_certs.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace tls_certs {

namespace {

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "EC key generation");
  return key;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string KeyPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0,
                                        nullptr, nullptr) == 1,
        "writing a key");
  return BioText(bio.get());
}

std::string CertPem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_X509(bio.get(), cert) == 1,
        "writing a certificate");
  return BioText(bio.get());
}

Key ParseKey(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
              : nullptr);
  Check(key != nullptr, "reading a key");
  return key;
}

Cert ParseCert(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                : nullptr);
  Check(cert != nullptr, "reading a certificate");
  return cert;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> ext(
      X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  Check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "adding an extension");
}

// A certificate for `key` named `name`, before its extensions and signature.
Cert NewCert(EVP_PKEY* key, const std::string& name, int64_t not_before,
             int64_t not_after) {
  Cert cert(X509_new());
  Check(cert != nullptr, "X509_new");
  Check(X509_set_version(cert.get(), 2) == 1, "version");
  std::unique_ptr<BIGNUM, Free> serial(BN_new());
  Check(
      serial &&
          BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
          BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())),
      "serial number");
  Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()),
                        static_cast<long>(not_before)) &&
            X509_gmtime_adj(X509_getm_notAfter(cert.get()),
                            static_cast<long>(not_after)),
        "validity");
  X509_NAME* subject = X509_get_subject_name(cert.get());
  Check(
      X509_NAME_add_entry_by_txt(
          subject, "CN", MBSTRING_UTF8,
          reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0) == 1,
      "subject");
  Check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  return cert;
}

// True when both halves of the ECDSA signature of `cert` take their full
// 32 bytes. Wine's certificate chain check rejects a signature whose r or s
// is shorter (about one in 128 signatures), which made runs under Wine fail
// at random; real Windows and OpenSSL accept any.
bool FullLengthSignature(const X509* cert) {
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, cert);
  if (signature == nullptr) return false;
  const unsigned char* der = ASN1_STRING_get0_data(signature);
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(signature));
  if (sig == nullptr) return false;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig, &r, &s);
  const bool full = BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
  ECDSA_SIG_free(sig);
  return full;
}

// Signs `cert` with `key` (a P-256 key), again until the signature has its
// full length (each signature has a fresh random nonce).
void Sign(X509* cert, EVP_PKEY* key, const char* what) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    Check(X509_sign(cert, key, EVP_sha256()) > 0, what);
    if (FullLengthSignature(cert)) return;
  }
  Check(false, what);
}

}  // namespace

ServerCertOptions ServerCertOptions::WrongName() {
  ServerCertOptions options;
  options.common_name = "other-host.invalid";
  options.dns_names = {"other-host.invalid"};
  options.ip_addresses = {"192.0.2.1"};
  return options;
}

ServerCertOptions ServerCertOptions::Expired() {
  ServerCertOptions options;
  options.not_before = -3 * 86400;
  options.not_after = -86400;
  return options;
}

TestCa::TestCa(const std::string& name, int64_t lifetime) {
  Key key = NewKey();
  Cert cert = NewCert(key.get(), name, -3600, lifetime);
  Check(
      X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1,
      "issuer");
  AddExtension(cert.get(), cert.get(), NID_basic_constraints,
               "critical,CA:TRUE");
  AddExtension(cert.get(), cert.get(), NID_key_usage,
               "critical,keyCertSign,cRLSign");
  AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), cert.get(), NID_authority_key_identifier,
               "keyid:always");
  Sign(cert.get(), key.get(), "signing the CA");
  identity_.key_pem = KeyPem(key.get());
  identity_.cert_pem = CertPem(cert.get());
}

TestCa::TestCa(const std::string& key_pem, const std::string& cert_pem) {
  Key key = ParseKey(key_pem);
  Cert cert = ParseCert(cert_pem);
  Check(X509_check_private_key(cert.get(), key.get()) == 1,
        "the CA key does not match its certificate");
  // Written afresh: each text may hold other blocks too (a file of both).
  identity_.key_pem = KeyPem(key.get());
  identity_.cert_pem = CertPem(cert.get());
}

KeyAndCert TestCa::Issue(const ServerCertOptions& options) const {
  Key ca_key = ParseKey(identity_.key_pem);
  Cert ca_cert = ParseCert(identity_.cert_pem);
  Key key = NewKey();
  Cert cert = NewCert(key.get(), options.common_name, options.not_before,
                      options.not_after);
  Check(X509_set_issuer_name(cert.get(),
                             X509_get_subject_name(ca_cert.get())) == 1,
        "issuer");
  std::string names;
  for (const std::string& dns : options.dns_names) names += ",DNS:" + dns;
  for (const std::string& ip : options.ip_addresses) names += ",IP:" + ip;
  AddExtension(cert.get(), ca_cert.get(), NID_basic_constraints,
               "critical,CA:FALSE");
  AddExtension(cert.get(), ca_cert.get(), NID_key_usage,
               "critical,digitalSignature,keyEncipherment");
  AddExtension(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), ca_cert.get(), NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), ca_cert.get(), NID_authority_key_identifier,
               "keyid:always");
  if (!names.empty()) {
    AddExtension(cert.get(), ca_cert.get(), NID_subject_alt_name,
                 names.substr(1));
  }
  Sign(cert.get(), ca_key.get(), "signing a server certificate");
  return KeyAndCert{KeyPem(key.get()), CertPem(cert.get())};
}

bool UseIdentity(SSL_CTX& ctx, const KeyAndCert& identity) {
  bool ok = false;
  BIO* cert_bio = BIO_new_mem_buf(identity.cert_pem.data(),
                                  static_cast<int>(identity.cert_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(identity.key_pem.data(),
                                 static_cast<int>(identity.key_pem.size()));
  X509* cert = cert_bio ? PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr)
                        : nullptr;
  EVP_PKEY* key =
      key_bio ? PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr)
              : nullptr;
  if (cert != nullptr && key != nullptr) {
    ok = SSL_CTX_use_certificate(&ctx, cert) == 1 &&
         SSL_CTX_use_PrivateKey(&ctx, key) == 1 &&
         SSL_CTX_check_private_key(&ctx) == 1;
  }
  EVP_PKEY_free(key);
  X509_free(cert);
  BIO_free(key_bio);
  BIO_free(cert_bio);
  return ok;
}

}  // namespace tls_certs
