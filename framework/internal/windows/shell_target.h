// Which targets the shell may open, and how a local file URL becomes a drive
// path. Apart from the other shell rules because it needs the base's URL
// parser and redactor.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_SHELL_TARGET_H_
#define FRAMEWORK_INTERNAL_WINDOWS_SHELL_TARGET_H_

#include <string>
#include <string_view>

#include "framework/base/error.h"

namespace vesk::windows {

// At least 3 bytes: an ASCII letter, a colon and a backslash.
bool drivePath(std::string_view s);
// A file URL naming a local drive path as that path; anything else unchanged.
std::string externalShellTarget(std::string_view target);
// What OpenExternal hands to the shell: http, https and mailto targets, and
// file URLs that name a local drive path. Targets come from servers and pages,
// and another scheme (a protocol handler, a network share) can run code, so
// the rest is refused with "vesk: cannot open <target> (scheme not allowed)",
// the target passed through the redactor.
Result<std::string> externalOpenTarget(std::string_view target);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_SHELL_TARGET_H_
