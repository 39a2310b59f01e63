/*
 * Decides whether a stored install location names a given folder, first by cleaned text and then
 * by asking sameFile.
 */
#include "framework/internal/update/uninstall_entry.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "framework/base/paths.h"
#include "framework/base/str_util.h"
#include "framework/internal/update/archive.h"

namespace vesk::update {

namespace {

// Accepts a leading slash of either kind or a drive with a separator; "C:app" is refused because
// it depends on the drive's current folder.
bool absolute(const std::string& p) {
  if (!p.empty() && (p[0] == '/' || p[0] == '\\')) return true;
  return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
         (p[2] == '\\' || p[2] == '/');
}

// Drops trailing separators after normalising, but keeps "/" and the three characters of "C:\",
// where the separator is part of the root.
std::string clean(const std::string& p) {
  std::string s = Utf8FromPath(PathFromUtf8(p).lexically_normal());
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\') && !(s.size() == 3 && s[1] == ':')) s.pop_back();
  return s;
}

}  // namespace

bool sameDir(std::string_view stored, const std::string& install) {
  std::string_view v = TrimAsciiSpace(stored);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  const std::string a(v);
  if (!absolute(a) || !absolute(install)) return false;
  const std::string ca = clean(a), cb = clean(install);
  // Text goes first, so equal names match even when the folder does not exist.
  if (EqualFoldAscii(ca, cb)) return true;
  return sameFile(ca, cb);
}

}  // namespace vesk::update
