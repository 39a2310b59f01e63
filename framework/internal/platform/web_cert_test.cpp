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

}  // namespace
}  // namespace vesk::platform
