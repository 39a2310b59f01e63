/*
 * Turns file URLs that name a local drive path into that path and refuses schemes the shell must
 * not open; a target that cannot be converted comes back unchanged, which externalOpenTarget reads
 * as not converted.
 */
#include "framework/internal/windows/shell_target.h"

#include "framework/base/str_util.h"
#include "framework/base/url.h"
#include "framework/internal/platform/shell_rules.h"

namespace vesk::windows {

namespace {

bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool drivePath(std::string_view s) { return s.size() >= 3 && asciiLetter(s[0]) && s[1] == ':' && s[2] == '\\'; }

std::string externalShellTarget(std::string_view target) {
  if (target.size() < 7 || !HasPrefixFoldAscii(target, "file://")) return std::string(target);
  std::string candidate;
  if (std::string_view rest = target.substr(7); drivePath(rest)) {
    candidate = std::string(rest);
  } else {
    auto url = Url::Parse(target);
    if (!url || url->has_user || target.find_first_of("?#") != std::string_view::npos) return std::string(target);
    if (!url->host.empty() && !EqualFoldAscii(url->host, "localhost")) return std::string(target);
    candidate = url->path;
    // /C:/x loses its first slash here and ends as C:\x.
    if (!candidate.empty() && candidate.front() == '/') candidate.erase(0, 1);
    for (char& c : candidate)
      if (c == '/') c = '\\';
  }
  // Checked after decoding, since %3F and %00 become real characters only in the parsed path.
  if (drivePath(candidate) && candidate.find('?') == std::string::npos && candidate.find('\0') == std::string::npos)
    return candidate;
  return std::string(target);
}

Result<std::string> externalOpenTarget(std::string_view target) {
  std::string out = externalShellTarget(target);
  // A bare C:\x comes back unchanged and so is refused, though it is a drive path.
  if (out != target && drivePath(out)) return out;
  if (platform::WebSchemeTarget(target)) return out;
  return Fail(platform::SchemeNotAllowed(target));
}

}  // namespace vesk::windows
