/*
 * Answers questions about the running process from Linux sources: the proc file system for
 * arguments and program path, libc calls for folders and links, and environment variables for the
 * user's directories. Nothing is cached, so a later call sees a changed environment. A failed
 * lookup gives an empty or fallback value, or an error where the function returns a Result.
 */
#include "framework/process.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/base/files.h"

namespace vesk {

std::vector<std::string> readProcessArgs() {
  std::vector<std::string> args;
  auto raw = files::ReadFile("/proc/self/cmdline");
  if (!raw) return args;
  std::string cur;
  for (char c : *raw) {
    // Each argument ends in a zero byte, so an empty one survives as two zeros in a row.
    if (c == '\0') {
      args.push_back(std::move(cur));
      // A moved-from string has an unspecified value; clearing makes it usable for the next
      // argument.
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // Keeps a last argument that lacks its closing zero.
  if (!cur.empty()) args.push_back(std::move(cur));
  return args;
}

void unsetEnv(const char* name) { ::unsetenv(name); }

std::string workingDir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

Result<std::string> executablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return Fail(Error::FromErrno(errno, "readlink /proc/self/exe"));
  // readlink writes no terminating zero, so the length comes from its result.
  std::string path(buf, static_cast<size_t>(n));
  // The link of a program file removed or replaced while it runs (an update, a
  // package upgrade) carries this mark after the path it was started from.
  constexpr std::string_view kRemoved = " (deleted)";
  if (path.ends_with(kRemoved)) path.resize(path.size() - kRemoved.size());
  return path;
}

std::string resolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

namespace {

// An XDG folder variable, else |fallback| under the home folder.
Result<std::string> XdgDir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // A variable set to nothing counts as unset and falls through to HOME.
  if (v && *v) {
    if (*v != '/') return Failf("path in ${} is relative", var);
    return std::string(v);
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return Failf("neither ${} nor $HOME are defined", var);
  if (*home != '/') return Failf("path in $HOME is relative");
  return std::string(home) + "/" + fallback;
}

}  // namespace

Result<std::string> userConfigDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }
Result<std::string> userCacheDir() { return XdgDir("XDG_CACHE_HOME", ".cache"); }

Result<std::string> userHomeDir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return Failf("$HOME is not defined");
  return std::string(home);
}

std::string systemTempDir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? std::string(t) : std::string("/tmp");
}

}  // namespace vesk
