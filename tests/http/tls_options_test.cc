// The TLS options every request gets, on the TLS back end of the build.
// Wine's Schannel checks no revocation, so no run there can show the choice
// of the Windows build; scripts/windows-check runs this test compiled as
// the DLL is (QUORVANE_TLS_SCHANNEL) under Wine.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "http/tls_context.h"

namespace {

TEST(TlsOptionsTest, SchannelChecksRevocationAtItsBestEffort) {
#if QUORVANE_TLS_SCHANNEL
  // Not CURLSSLOPT_NO_REVOKE: a revoked certificate must still fail.
  EXPECT_EQ(curl::TlsOptions(), CURLSSLOPT_REVOKE_BEST_EFFORT);
#else
  EXPECT_EQ(curl::TlsOptions(), 0);
#endif
}

}  // namespace
