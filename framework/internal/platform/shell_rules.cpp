#include "framework/internal/platform/shell_rules.h"

#include <fmt/format.h>

#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace vesk::platform {

namespace {

bool hasSchemeFold(std::string_view target, std::string_view scheme) {
  return target.size() > scheme.size() && target[scheme.size()] == ':' && HasPrefixFoldAscii(target, scheme);
}

}  // namespace

bool WebSchemeTarget(std::string_view target) {
  return hasSchemeFold(target, "http") || hasSchemeFold(target, "https") || hasSchemeFold(target, "mailto");
}

Error SchemeNotAllowed(std::string_view target) {
  return Error(fmt::format("vesk: cannot open {} (scheme not allowed)", RedactSecrets(target)));
}

}  // namespace vesk::platform
