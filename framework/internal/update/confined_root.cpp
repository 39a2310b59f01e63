#include "framework/internal/update/confined_root.h"

#include <algorithm>
#include <vector>

#include <fmt/ranges.h>

namespace vesk::update::internal {

std::string CleanSlashPath(std::string_view p) {
  bool rooted = !p.empty() && p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view e = p.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;  // "/.." is "/"
    }
    parts.push_back(e);
  }
  if (!rooted && parts.empty()) return std::string(1, '.');
  std::string out = fmt::format("{}{}", rooted ? "/" : "", fmt::join(parts, "/"));
  return out;
}

bool ValidRelativePath(std::string_view p) {
  // The file system takes a name only up to its first zero byte, so a path
  // holding one would be judged here as one path and made as another.
  if (p.empty() || p.find('\0') != std::string_view::npos) return false;
  size_t i = 0;
  while (true) {
    size_t j = p.find('/', i);
    std::string_view e = p.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (e.empty() || e == "." || e == "..") return false;
    if (j == std::string_view::npos) return true;
    i = j + 1;
  }
}

std::string_view SlashDir(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : p.substr(0, slash);
}

bool LinkStaysInside(std::string_view entry, std::string_view target) {
  // A link is stored only up to a zero byte: "..\0/x" would be judged inside
  // and made as "..".
  if (target.find('\0') != std::string_view::npos) return false;
  std::string t(target);
  std::replace(t.begin(), t.end(), '\\', '/');
  if (t.starts_with('/')) return false;
  const bool drive = t.size() >= 2 && t[1] == ':' && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'));
  if (drive) return false;
  std::string_view dir = SlashDir(entry);
  return ValidRelativePath(CleanSlashPath(dir.empty() ? t : fmt::format("{}/{}", dir, t)));
}

}  // namespace vesk::update::internal
