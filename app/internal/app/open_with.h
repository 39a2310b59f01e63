// Adding the program to Explorer's "Open with" list for video files, for the
// current user only. Everything is written under the user's Software\Classes
// key; nothing is ever removed. On other systems the registration is not
// offered.
//
// THREAD-SAFETY: UI thread; each call opens and closes its own keys.
#ifndef APP_INTERNAL_APP_OPEN_WITH_H_
#define APP_INTERNAL_APP_OPEN_WITH_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/base/error.h"

namespace orvan::app {

bool supportsWindowsOpenWithReg();
// True only when the command and every extension's entries are in place for
// the running executable; any failure reads as false.
bool isWindowsOpenWithRegistered();
// Writes the entries and tells the shell; the first failure is returned.
vesk::Status registerWindowsOpenWith();

// ".mkv" for "MKV", ".MKV" and ".mkv"; "." for "".
std::string normalizeDotExt(std::string_view ext);

struct openWithPaths {
  std::string Exe, Command, AppKey;
};
// The running executable's paths; fails when its path cannot be found.
vesk::Result<openWithPaths> windowsOpenWithPaths();

// One string value under HKEY_CURRENT_USER; an empty |name| is the default
// value.
vesk::Status regSetString(const std::string& sub_key, const std::string& name, const std::string& data);
// The value's text and true; false when it is missing or not a string.
std::pair<std::string, bool> regQueryString(const std::string& sub_key, const std::string& name);

namespace internal {
// The same for a given executable, identifier and extension list.
vesk::Result<openWithPaths> openWithPathsFor(const std::string& exe);
bool isOpenWithRegisteredFor(const std::string& identifier, const vesk::Result<openWithPaths>& paths,
                             const std::vector<std::string>& exts);
vesk::Status registerOpenWithFor(const std::string& identifier, const vesk::Result<openWithPaths>& paths,
                                 const std::vector<std::string>& exts);
}  // namespace internal

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_OPEN_WITH_H_
