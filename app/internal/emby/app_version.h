// The application version the program reports to media servers (the Emby/Jellyfin
// authorization value, the Plex version header). Built in as the program's own
// version (orvan_version.h, from the build); the program's entry replaces it at
// start-up with the framework application's version when that reports one.
//
// THREAD-SAFETY: both functions may be called from any thread.
#ifndef APP_INTERNAL_EMBY_APP_VERSION_H_
#define APP_INTERNAL_EMBY_APP_VERSION_H_

#include <string>

#include "orvan_version.h"

namespace orvan::emby {

inline constexpr const char* kBuiltInAppVersion = orvan::kVersion;

std::string AppVersion();
// An empty |version| restores the built-in one.
void SetAppVersion(std::string version);

}  // namespace orvan::emby

#endif  // APP_INTERNAL_EMBY_APP_VERSION_H_
