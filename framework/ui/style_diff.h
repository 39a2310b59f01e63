// Which node dirty bits a change of resolved style calls for: 0x1 layout, 0x2 text,
// 0x4 paint, 0x8 visibility, 0x10 the change reaches the subtree.
#ifndef FRAMEWORK_UI_STYLE_DIFF_H_
#define FRAMEWORK_UI_STYLE_DIFF_H_

#include <array>
#include <cstdint>

#include "framework/ui/cstyle.h"

namespace vesk::ui {

uint32_t styleDiff(const cstyle& a, const cstyle& b);
uint32_t textDiff(const cstyle& a, const cstyle& b);
// Whether the opacity, or the pose or transforms of a posed record, differ:
// what a node's descendants carry composed into their own ops.
bool recomposites(const cstyle& a, const cstyle& b);

using unitMask = std::array<uint64_t, 3>;

// Units whose being given or not counts as a change even when the values agree.
struct unitMasks {
  unitMask gaps;        // GapX, GapY: layout
  unitMask shaping;     // Italic, LetterSpacing, NoWrap, TabSize: text
  unitMask decoration;  // the four underline kinds: text paint
};
const unitMasks& styleUnitMasks();

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_STYLE_DIFF_H_
