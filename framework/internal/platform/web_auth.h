// The scheme and realm of an HTTP authentication challenge, as a page's server
// sent it in WWW-Authenticate ("Basic realm=\"Intranet\", charset=\"UTF-8\"").
#ifndef FRAMEWORK_INTERNAL_PLATFORM_WEB_AUTH_H_
#define FRAMEWORK_INTERNAL_PLATFORM_WEB_AUTH_H_

#include <string>
#include <string_view>

namespace vesk::platform {

struct AuthChallenge {
  std::string Scheme;  // lower case
  std::string Realm;   // empty when the challenge names none
};

// Never fails: a value without parameters is all scheme; an unterminated
// quoted value runs to the end; a trailing backslash is dropped.
AuthChallenge ParseAuthChallenge(std::string_view challenge);

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_WEB_AUTH_H_
