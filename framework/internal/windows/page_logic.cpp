#include "framework/internal/windows/page_logic.h"

#include <utility>

namespace vesk::windows {

std::string renderGoneReason(int32_t kind) {
  switch (kind) {
    case 0:
      return "browser-exited";
    case 1:
    case 3:
      return "crashed";
    case 2:
      return "unresponsive";
    default:
      return "";
  }
}

pageScheme pageSchemeOf(std::string_view theme_source) {
  if (theme_source == "dark") return {2, "dark"};
  if (theme_source == "light") return {1, "light"};
  return {0, ""};
}

std::string emulatedSchemeParams(const pageScheme& s) {
  // The name is one of three fixed words: nothing to escape.
  return R"({"features":[{"name":"prefers-color-scheme","value":")" + s.name + R"("}]})";
}

std::vector<std::string> schemeFilters(const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  out.reserve(schemes.size() * 2);
  for (const auto& s : schemes) {
    out.push_back("http://" + s + ".localhost/*");
    out.push_back("http://*." + s + ".localhost/*");
  }
  return out;
}

bool pageVisible(const pageShowing& s) {
  if (s.hidden || s.minimized) return false;
  return !s.embedded || s.placedVisibly;
}

bool pageZoom::userZoomed(double seen) {
  if (seen <= 0 || seen == zoom_) return false;
  zoom_ = seen;
  return true;
}

void postedFiles::posted(std::vector<std::string> paths) {
  if (!paths.empty()) paths_ = std::move(paths);
}

std::vector<std::string> postedFiles::take() { return std::exchange(paths_, {}); }

}  // namespace vesk::windows
