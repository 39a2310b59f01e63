// How the program starts its platform on Windows.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_START_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_START_WIN_H_

#include <memory>

#include "framework/internal/platform/platform.h"

namespace vesk::windows {

// The Windows back end with the real WebView2 environment installed.
std::unique_ptr<platform::Backend> newProgramBackend();

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_START_WIN_H_
