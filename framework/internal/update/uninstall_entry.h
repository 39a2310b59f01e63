// The displayed version of the installation's entry in the system's list of
// installed programs, kept in step with the files an update put in place.
#ifndef FRAMEWORK_INTERNAL_UPDATE_UNINSTALL_ENTRY_H_
#define FRAMEWORK_INTERNAL_UPDATE_UNINSTALL_ENTRY_H_

#include <string>
#include <string_view>

#include "framework/base/error.h"

namespace vesk::update {

// Sets the entry's displayed version when its stored location names |install|;
// nothing where the system keeps no such entry.
Status RefreshUninstallEntry(const std::string& install, const std::string& identifier, const std::string& version);

// Whether a stored install location (blanks and double quotes around it
// tolerated) names |install|: equal ignoring case once cleaned, or the same
// existing folder.
bool sameDir(std::string_view stored, const std::string& install);

}  // namespace vesk::update

#endif  // FRAMEWORK_INTERNAL_UPDATE_UNINSTALL_ENTRY_H_
