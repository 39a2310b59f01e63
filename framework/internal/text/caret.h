// The caret data of a line and the lookups that carets, hit tests and
// selections share.
#ifndef FRAMEWORK_INTERNAL_TEXT_CARET_H_
#define FRAMEWORK_INTERNAL_TEXT_CARET_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/internal/text/layout.h"

namespace vesk::text {

struct lineCaret {
};

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_CARET_H_
