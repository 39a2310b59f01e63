// The framework's background tasks live in the base package, so that the
// internal packages below the framework run theirs on the same joined runner.
#ifndef FRAMEWORK_BACKGROUND_H_
#define FRAMEWORK_BACKGROUND_H_

#include "framework/base/background.h"

#endif  // FRAMEWORK_BACKGROUND_H_
