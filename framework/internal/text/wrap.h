// Checks of the whole-paragraph wrapping: whether a token can only break at
// spaces, and whether two line breakings of one text agree.
#ifndef FRAMEWORK_INTERNAL_TEXT_WRAP_H_
#define FRAMEWORK_INTERNAL_TEXT_WRAP_H_

#include <cstdint>
#include <span>

#include "framework/internal/text/engine.h"

namespace vesk::text {

// A token without spaces made of letters, digits and apostrophes, once
// surrounding brackets, quotes and closing punctuation are set aside.
bool plainWord(std::span<const int32_t> token);
// Same lines, runs and glyphs; positions and advances within 0.001.
bool sameLines(std::span<const shapedLine> a, std::span<const shapedLine> b);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_WRAP_H_
