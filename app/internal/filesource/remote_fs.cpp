/*
 * Reduces share paths to one rooted form and builds the closed-driver error; the drivers and the
 * thumbnail keys can compare its results as plain text.
 */
#include "app/internal/filesource/remote_fs.h"

#include <algorithm>

#include "framework/base/str_util.h"

namespace orvan::filesource {

std::string CleanPath(std::string_view path) {
  std::string text(vesk::TrimSpace(path));
  std::replace(text.begin(), text.end(), '\\', '/');
  // The parts are views into text, so text must stay unchanged until out is built.
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to pop, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return "/";
  std::string out;
  for (std::string_view part : parts) {
    out.push_back('/');
    out.append(part);
  }
  return out;
}

vesk::Error ClosedError() { return vesk::Error(vesk::ErrorCode::kClosed, "use of closed network connection"); }

}  // namespace orvan::filesource
