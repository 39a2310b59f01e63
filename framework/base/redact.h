// The one redactor for texts a user or a log will see.
//
// Any error text or log line that can hold a URL passes through RedactSecrets
// before it leaves the component that made it: session tokens travel in query
// strings (api_key, X-Plex-Token, ...), in userinfo and in the loopback stream
// proxy's path, and none of them may reach a screen or a log file.
#ifndef FRAMEWORK_BASE_REDACT_H_
#define FRAMEWORK_BASE_REDACT_H_

#include <string>
#include <string_view>

#include "framework/base/error.h"

namespace vesk {

// Replaces by "REDACTED", wherever they appear in |text|:
//  - the password of a URL's userinfo ("scheme://user:pass@host");
//  - the value of a key=value pair whose key names a secret (api_key, apikey,
//    X-Plex-Token, X-Emby-Token, access_token, token, password and the like,
//    in any case);
//  - the first path segment of a loopback URL when it is 32 hex digits (the
//    range proxy's per-session secret).
std::string RedactSecrets(std::string_view text);

// The same error with every text of its chain redacted, categories kept, so that
// no level of it can show a secret.
Error RedactSecrets(const Error& e);

// True for the key names RedactSecrets treats as secrets.
bool IsSecretKey(std::string_view key);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_REDACT_H_
