// Certificates for tests and the sample web service: a certificate
// authority made on the spot and server certificates it signs. Everything
// is PEM text; nothing here touches the file system. Keys are EC P-256
// (fast to make). Depends on OpenSSL only, so that the sample web service
// can use it too.
#ifndef QUORVANE_TOOLS_TLS_CERTS_TLS_CERTS_H_
#define QUORVANE_TOOLS_TLS_CERTS_TLS_CERTS_H_

#include <openssl/ssl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tls_certs {

// A private key and its certificate, both PEM.
struct KeyAndCert {
  std::string key_pem;
  std::string cert_pem;
};

// What a server certificate is made for. Times are seconds relative to now.
struct ServerCertOptions {
  std::string common_name = "127.0.0.1";
  std::vector<std::string> dns_names = {"localhost"};
  std::vector<std::string> ip_addresses = {"127.0.0.1"};
  int64_t not_before = -3600;
  int64_t not_after = 30 * 86400;

  // A certificate valid only for another host name.
  static ServerCertOptions WrongName();
  // A certificate that expired yesterday.
  static ServerCertOptions Expired();
};

class TestCa {
 public:
  // Makes a new self-signed CA named `name`, valid from an hour ago for
  // `lifetime` seconds (30 days). Throws std::runtime_error when OpenSSL
  // fails.
  explicit TestCa(const std::string& name = "Quorvane Test CA",
                  int64_t lifetime = 30 * 86400);
  // Takes an existing CA: the first key of `key_pem` and the first
  // certificate of `cert_pem` (one text may hold both). Throws
  // std::runtime_error when the texts do not parse or the key is not the
  // certificate's.
  TestCa(const std::string& key_pem, const std::string& cert_pem);

  const std::string& key_pem() const { return identity_.key_pem; }
  // The file a client trusts (CURLOPT_CAINFO).
  const std::string& cert_pem() const { return identity_.cert_pem; }

  // A new key and a server certificate for it, signed by this CA.
  // Throws std::runtime_error when OpenSSL fails.
  KeyAndCert Issue(
      const ServerCertOptions& options = ServerCertOptions()) const;

 private:
  KeyAndCert identity_;
};

// Loads `identity` (PEM key and certificate) into a server's TLS context.
// True when both were read and the key matches the certificate.
bool UseIdentity(SSL_CTX& ctx, const KeyAndCert& identity);

}  // namespace tls_certs

#endif  // QUORVANE_TOOLS_TLS_CERTS_TLS_CERTS_H_
