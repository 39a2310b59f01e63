// The DER bytes of the first certificate in a PEM text, as the engines hand a
// page's server certificate to the certificate handler.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_WEB_CERT_H_
#define FRAMEWORK_INTERNAL_PLATFORM_WEB_CERT_H_

#include <string>
#include <string_view>

namespace vesk::platform {

// Empty when the text holds no "-----BEGIN CERTIFICATE-----" line, no end
// marker after it, or no valid padded Base64 between them. Only the first
// certificate of a chain is returned.
std::string pemCertificate(std::string_view pem);

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_WEB_CERT_H_
