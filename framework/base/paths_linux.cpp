#include <cstdlib>

#include "framework/base/paths.h"

namespace vesk {

bool IsPathSeparator(char c) { return c == '/'; }
char PreferredSeparator() { return '/'; }

std::string TempDirPath() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) return t;
  return "/tmp";
}

}  // namespace vesk
