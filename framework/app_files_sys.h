// The system side of the framework file primitives, one per platform. Error
// numbers are errno on Linux and GetLastError codes on Windows.
#ifndef FRAMEWORK_APP_FILES_SYS_H_
#define FRAMEWORK_APP_FILES_SYS_H_

#include <string>

#include "framework/base/error.h"

namespace vesk::internal {

// 0 with |out| filled, or an error number. Opened for shared access; anything but
// a regular file is unreadable.
int readRegular(const std::string& path, std::string& out);
// Whether a temporary sibling ".<name>.*.tmp" of |path| exists.
bool replaceInProgress(const std::string& path);
// One rename, inside one open folder handle when both lie in the same folder.
int renameOverRaw(const std::string& from, const std::string& to);
int plainRename(const std::string& from, const std::string& to);
bool isMissing(int err);
Error sysError(int err, const std::string& what);

}  // namespace vesk::internal

#endif  // FRAMEWORK_APP_FILES_SYS_H_
