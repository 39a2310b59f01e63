/*
 * Linux paths are plain bytes, so UTF-8 text goes in and out of std::filesystem::path unconverted.
 */
#include <cstdlib>

#include "framework/base/paths.h"

namespace vesk {

bool IsPathSeparator(char c) { return c == '/'; }
char PreferredSeparator() { return '/'; }

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(utf8); }
std::string Utf8FromPath(const std::filesystem::path& path) { return path.native(); }

std::string TempDirPath() {
  const char* t = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  if (t && *t) return t;
  return "/tmp";
}

}  // namespace vesk
