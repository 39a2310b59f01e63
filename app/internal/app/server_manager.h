// Pieces of the server manager dialog that its tests and the other dialogs use.
#ifndef APP_INTERNAL_APP_SERVER_MANAGER_H_
#define APP_INTERNAL_APP_SERVER_MANAGER_H_

#include <string>

#include "app/internal/config/config.h"
#include "app/internal/emby/backend.h"

namespace orvan::app {

// Adds an invisible, zero-size element out of the flow that is no Tab stop
// and focuses it, so that an opening dialog focuses none of its controls.
void suppressDialogAutoFocus();
// A local library's path; otherwise "user · address".
std::string serverProfileSubtitle(const config::ServerProfile& p);
// The active backend's address equals the profile's exactly and its user name
// equals the profile's ignoring case.
bool isActiveProfile(const emby::Backend* active, const config::ServerProfile& p);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_SERVER_MANAGER_H_
