// What the framework reads of its own process: arguments, environment, folders.
#ifndef FRAMEWORK_PROCESS_H_
#define FRAMEWORK_PROCESS_H_

#include <string>
#include <vector>

#include "framework/base/error.h"

namespace vesk {

std::vector<std::string> readProcessArgs();
void unsetEnv(const char* name);
std::string workingDir();
Result<std::string> executablePath();
// The executable's path with symbolic links resolved; |path| when that fails.
std::string resolvedPath(const std::string& path);

// The user's folders as the system reports them.
Result<std::string> userConfigDir();
Result<std::string> userCacheDir();
Result<std::string> userHomeDir();
std::string systemTempDir();

}  // namespace vesk

#endif  // FRAMEWORK_PROCESS_H_
