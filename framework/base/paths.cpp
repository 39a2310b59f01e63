/*
 * Splits and joins path text by looking for separators; IsPathSeparator and PreferredSeparator
 * supply the platform's part.
 */
#include "framework/base/paths.h"

namespace vesk {

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (!IsPathSeparator(out.back())) out += PreferredSeparator();
  out.append(b);
  return out;
}

// Cuts at the last separator even when it is trailing, so "/a/b/" gives "/a/b".
std::string DirName(std::string_view path) {
  size_t pos = std::string_view::npos;
  for (size_t i = path.size(); i-- > 0;)
    if (IsPathSeparator(path[i])) {
      pos = i;
      break;
    }
  if (pos == std::string_view::npos) return ".";
  if (pos == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, pos));
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && IsPathSeparator(path.back())) path.remove_suffix(1);
  // Trimming above leaves at least one character, so "/" reaches this loop and gives "".
  for (size_t i = path.size(); i-- > 0;)
    if (IsPathSeparator(path[i])) return std::string(path.substr(i + 1));
  return std::string(path);
}

std::string Extension(std::string_view path) {
  // Searching only the last element keeps a dot in a folder name out: "a.d/file" has no extension.
  std::string base = BaseName(path);
  auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

}  // namespace vesk
