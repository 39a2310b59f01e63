#include "app/internal/config/platform.h"

#include <cstdlib>

#include "app/internal/config/servertype.h"

namespace orvan::config {

PathStyle NativePathStyle() { return PathStyle::kPosix; }

namespace internal {

bool LocalTime(std::time_t t, std::tm* out, int32_t* utc_offset) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return false;
  *out = local;
  *utc_offset = static_cast<int32_t>(local.tm_gmtoff);
  return true;
}

std::string UserConfigDir() {
  // A relative XDG folder is not valid and would depend on the working folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return std::string();
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home ? std::string(home) : std::string();
}

}  // namespace internal
}  // namespace orvan::config
