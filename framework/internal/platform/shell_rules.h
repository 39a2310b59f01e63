// Which targets the shell may hand to another program. Targets come from
// servers and pages, and a scheme with a handler of its own (a protocol
// handler, a network share) can run code; both back ends take the same rule.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_SHELL_RULES_H_
#define FRAMEWORK_INTERNAL_PLATFORM_SHELL_RULES_H_

#include <string_view>

#include "framework/base/error.h"

namespace vesk::platform {

// True for http, https and mailto targets (the scheme in any case).
bool WebSchemeTarget(std::string_view target);
// "vesk: cannot open <target> (scheme not allowed)", the target redacted.
Error SchemeNotAllowed(std::string_view target);

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_SHELL_RULES_H_
