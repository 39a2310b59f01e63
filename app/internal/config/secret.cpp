#include "app/internal/config/secret.h"

#include "framework/base/base64.h"

namespace orvan::config {


SecretBox::SecretBox(std::string folder) : folder_(std::move(folder)) {}

bool SecretBox::IsProtected(std::string_view stored) {
  return stored.starts_with(kDpapiMarker) || stored.starts_with(kBoxMarker);
}

vesk::Result<std::string> SecretBox::Protect(std::string_view plain) {
  if (plain.empty()) return std::string();
  ASSIGN_OR_RETURN(std::string sealed, Seal(plain));
  std::string out(OwnMarker());
  out += vesk::Base64Encode(sealed);
  return out;
}

vesk::Result<std::string> SecretBox::Unprotect(std::string_view stored) {
  if (!IsProtected(stored)) return std::string(stored);
  const std::string_view own = OwnMarker();
  if (!stored.starts_with(own)) {
    return vesk::Failf(vesk::ErrorCode::kPermissionDenied, "secret was protected on another kind of system");
  }
  auto bytes = vesk::Base64Decode(stored.substr(own.size()));
  if (!bytes) return vesk::Failf(vesk::ErrorCode::kInvalidArgument, "protected secret is not valid base64");
  return Open(*bytes);
}

}  // namespace orvan::config
