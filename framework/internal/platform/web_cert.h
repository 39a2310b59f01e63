// What the engines hand the certificate handler of a page's server
// certificate error: the certificate's DER bytes from a PEM text, and the
// error's text.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_WEB_CERT_H_
#define FRAMEWORK_INTERNAL_PLATFORM_WEB_CERT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::platform {

// Empty when the text holds no "-----BEGIN CERTIFICATE-----" line, no end
// marker after it, or no valid padded Base64 between them. Only the first
// certificate of a chain is returned.
std::string pemCertificate(std::string_view pem);

// What a server certificate error status (WebView2's web error status) means,
// in the framework's words; a status without words of its own "does not
// verify".
std::string certificateErrorText(int32_t status);

// The web error status of a Chromium certificate error by its name
// ("ERR_CERT_DATE_INVALID", also with a "net::" in front); 0 for one that has
// no status of its own, as an unknown authority.
int32_t certificateErrorStatus(std::string_view chromium_error);

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_WEB_CERT_H_
