#include "app/internal/config/platform.h"

#include <cstdlib>

#include "app/internal/config/servertype.h"

namespace orvan::config {

PathStyle NativePathStyle() { return PathStyle::kWindows; }

namespace internal {

bool LocalTime(std::time_t t, std::tm* out, int32_t* utc_offset) {
  std::tm local{}, utc{};
  if (localtime_s(&local, &t) != 0 || gmtime_s(&utc, &t) != 0) return false;
  *out = local;
  // The UTC fields read back as local time, with the same daylight-saving flag,
  // differ from the local ones by the offset.
  utc.tm_isdst = local.tm_isdst;
  std::tm local_copy = local;
  *utc_offset = static_cast<int32_t>(std::difftime(std::mktime(&local_copy), std::mktime(&utc)));
  return true;
}

std::string UserConfigDir() {
  const char* appdata = std::getenv("APPDATA");
  return appdata && *appdata ? std::string(appdata) : std::string();
}

std::string HomeFolder() {
  const char* home = std::getenv("USERPROFILE");
  return home ? std::string(home) : std::string();
}

}  // namespace internal
}  // namespace orvan::config
