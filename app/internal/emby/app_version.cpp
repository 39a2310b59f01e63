/*
 * Keeps one process-wide version string behind a mutex. AppVersion hands out a copy made under the
 * lock, so a later SetAppVersion cannot change a string a caller already holds.
 */
#include "app/internal/emby/app_version.h"

#include <mutex>

namespace orvan::emby {

namespace {
std::mutex& VersionMu() {
  static std::mutex mu;
  return mu;
}
std::string& VersionText() {
  static std::string v = kBuiltInAppVersion;  // Guarded by VersionMu().
  return v;
}
}  // namespace

std::string AppVersion() {
  std::lock_guard lock(VersionMu());
  return VersionText();
}

void SetAppVersion(std::string version) {
  std::lock_guard lock(VersionMu());
  VersionText() = version.empty() ? std::string(kBuiltInAppVersion) : std::move(version);
}

}  // namespace orvan::emby
