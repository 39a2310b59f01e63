#include "framework/internal/platform/web_cert.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::platform {
namespace {

TEST(PemCertificate, Table) {
  using namespace std::string_literals;
  struct Case { const char* name; const char* in; std::string want; };
  const Case kCases[] = {
      {"one", "-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE-----\n", "\x00\x01\x02"s},
      {"crlf, tabs and blanks", "-----BEGIN CERTIFICATE-----\r\n A A\tE C \r\n-----END CERTIFICATE-----",
       "\x00\x01\x02"s},
      {"chain keeps the first",
       "-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE-----\n"
       "-----BEGIN CERTIFICATE-----\nAwQF\n-----END CERTIFICATE-----\n",
       "\x00\x01\x02"s},
      {"text before", "subject=x\n-----BEGIN CERTIFICATE-----\nAwQF\n-----END CERTIFICATE-----", "\x03\x04\x05"},
      {"no markers", "AAEC", ""},
      {"no end", "-----BEGIN CERTIFICATE-----\nAAEC\n", ""},
      {"a key, not a certificate", "-----BEGIN PRIVATE KEY-----\nAAEC\n-----END PRIVATE KEY-----", ""},
      {"bad base64", "-----BEGIN CERTIFICATE-----\nA$EC\n-----END CERTIFICATE-----", ""},
      {"no padding", "-----BEGIN CERTIFICATE-----\nAAE\n-----END CERTIFICATE-----", ""},
      {"empty body", "-----BEGIN CERTIFICATE----------END CERTIFICATE-----", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(pemCertificate(c.in), c.want) << c.name;
}

// The browser's names of certificate errors reach the handler in the words a
// WebView2 status gives.
TEST(CertificateErrorText, FromChromiumNames) {
  struct Case { const char* in; const char* want; };
  constexpr Case kCases[] = {
      {"ERR_CERT_COMMON_NAME_INVALID", "the certificate does not match the host"},
      {"net::ERR_CERT_DATE_INVALID", "the certificate expired"},
      {"ERR_BAD_SSL_CLIENT_AUTH_CERT", "the client certificate contains errors"},
      {"ERR_CERT_REVOKED", "the certificate was revoked"},
      {"ERR_CERT_INVALID", "the certificate is invalid"},
      {"ERR_CERT_AUTHORITY_INVALID", "the certificate does not verify"},
      {"", "the certificate does not verify"},
  };
  for (const auto& c : kCases) EXPECT_EQ(certificateErrorText(certificateErrorStatus(c.in)), c.want) << c.in;
}

}  // namespace
}  // namespace vesk::platform
