// The operating-system side of the settings: local time, the user's folders and
// path style. One implementation per platform (platform_linux.cpp, platform_win.cpp).
#ifndef APP_INTERNAL_CONFIG_PLATFORM_H_
#define APP_INTERNAL_CONFIG_PLATFORM_H_

#include <cstdint>
#include <ctime>
#include <string>

namespace orvan::config::internal {

// The local calendar time of |t| in |*out| and its offset from UTC in seconds in
// |*utc_offset|; false (both untouched) when the system cannot tell.
bool LocalTime(std::time_t t, std::tm* out, int32_t* utc_offset);

// The per-user configuration folder: %APPDATA% on Windows; $XDG_CONFIG_HOME when
// absolute, else ~/.config, elsewhere. Empty when there is none.
std::string UserConfigDir();

// The user's home folder (%USERPROFILE% on Windows, $HOME elsewhere), or empty.
std::string HomeFolder();

}  // namespace orvan::config::internal

#endif  // APP_INTERNAL_CONFIG_PLATFORM_H_
