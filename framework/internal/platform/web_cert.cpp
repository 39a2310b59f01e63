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

}  // namespace vesk::platform
