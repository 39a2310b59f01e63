// The application version the program reports to media servers (the Emby/Jellyfin
// authorization value, the Plex version header). Built in as "1.11.0"; the
// program's entry replaces it at start-up with the framework application's
// version when that reports one.
//
// THREAD-SAFETY: both functions may be called from any thread.
#ifndef APP_INTERNAL_EMBY_APP_VERSION_H_
#define APP_INTERNAL_EMBY_APP_VERSION_H_

#include <string>

namespace orvan::emby {

inline constexpr const char* kBuiltInAppVersion = "1.11.0";

std::string AppVersion();
// An empty |version| restores the built-in one.
void SetAppVersion(std::string version);

}  // namespace orvan::emby

#endif  // APP_INTERNAL_EMBY_APP_VERSION_H_
