#include "framework/internal/platform/web_cert.h"

#include "framework/base/base64.h"

namespace vesk::platform {

std::string pemCertificate(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END";
  const size_t begin = pem.find(kBegin);
  if (begin == std::string_view::npos) return {};
  const std::string_view rest = pem.substr(begin + kBegin.size());
  const size_t end = rest.find(kEnd);
  if (end == std::string_view::npos) return {};
  std::string body;
  body.reserve(end);
  for (char c : rest.substr(0, end)) {
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ') body.push_back(c);
  }
  auto der = Base64Decode(body);
  return der ? std::move(*der) : std::string();
}

std::string certificateErrorText(int32_t status) {
  switch (status) {
    case 1:
      return "the certificate does not match the host";
    case 2:
      return "the certificate expired";
    case 3:
      return "the client certificate contains errors";
    case 4:
      return "the certificate was revoked";
    case 5:
      return "the certificate is invalid";
    default:
      return "the certificate does not verify";
  }
}

int32_t certificateErrorStatus(std::string_view chromium_error) {
  if (chromium_error.starts_with("net::")) chromium_error.remove_prefix(5);
  if (chromium_error == "ERR_CERT_COMMON_NAME_INVALID") return 1;
  if (chromium_error == "ERR_CERT_DATE_INVALID") return 2;
  if (chromium_error == "ERR_BAD_SSL_CLIENT_AUTH_CERT") return 3;
  if (chromium_error == "ERR_CERT_REVOKED") return 4;
  if (chromium_error == "ERR_CERT_INVALID") return 5;
  return 0;
}

}  // namespace vesk::platform
