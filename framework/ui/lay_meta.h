// The layout summary kept beside every compiled style: border-plus-padding edges,
// gaps, fixed sizes and two words of flags that let layout decide in one mask test
// whether a box or a child suits a fast path.
#ifndef FRAMEWORK_UI_LAY_META_H_
#define FRAMEWORK_UI_LAY_META_H_

#include <cstdint>

#include "framework/ui/cstyle.h"

namespace vesk::ui {

struct layMeta {
  uint32_t flags = 0;
  float padL = 0, padT = 0, padR = 0, padB = 0;
  float gapX = 0, gapY = 0;
  float w = 0, h = 0;
  float grow = 0;
  float absL = 0, absT = 0;
  uint8_t align = 0;
  uint8_t justify = 0;
  uint8_t extra = 0;
};

// flags bits.
inline constexpr uint32_t kMetaRow = 0x1, kMetaStack = 0x2, kMetaGrid = 0x4, kMetaWrap = 0x8,
                          kMetaReverse = 0x10, kMetaScrollX = 0x20, kMetaScrollY = 0x40,
                          kMetaClips = 0x80, kMetaOutOfFlow = 0x100, kMetaRelative = 0x200,
                          kMetaFixedW = 0x400, kMetaFixedH = 0x800, kMetaPercentW = 0x1000,
                          kMetaPercentH = 0x2000, kMetaKeywordW = 0x4000, kMetaKeywordH = 0x8000,
                          kMetaBoundsW = 0x10000, kMetaBoundsH = 0x20000, kMetaMargins = 0x40000,
                          kMetaAutoMargin = 0x80000, kMetaGrow = 0x100000, kMetaBasis = 0x200000,
                          kMetaNoShrink = 0x400000, kMetaShrinkGiven = 0x800000,
                          kMetaAspect = 0x1000000, kMetaCollapse = 0x2000000,
                          kMetaAlignSelf = 0x4000000, kMetaBaseline = 0x8000000,
                          kMetaOrder = 0x10000000, kMetaYieldGrow = 0x20000000,
                          kMetaAlignContent = 0x40000000, kMetaEdges = 0x80000000;
// extra bits.
inline constexpr uint8_t kExtraStacking = 0x1, kExtraOverdraw = 0x2, kExtraClip = 0x4,
                         kExtraClipX = 0x8, kExtraPlacement = 0x10, kExtraSimpleAbs = 0x20,
                         kExtraBaselineSelf = 0x40;

// The masks the layout paths test.
inline constexpr uint32_t kMaskNeedsArrange = 0x64;
inline constexpr uint32_t kMaskFirstDispatch = 0x480000f6;
inline constexpr uint32_t kMaskSecondDispatch = 0x4800001e;
inline constexpr uint32_t kMaskWrapDispatch = 0x48000016;
inline constexpr uint32_t kMaskFastChild = 0x3304c200;
inline constexpr uint32_t kMaskStreamChild = 0x12080000;
inline constexpr uint32_t kMaskWrapChild = 0x1737c200;
inline constexpr uint32_t kMaskStoredHeight = 0x21320800;
inline constexpr uint32_t kMaskTightBoundary = 0xb000066;
inline constexpr uint32_t kMaskFastAbsolute = 0x107c064;

// Derives the summary of one compiled style.
layMeta computeMeta(const cstyle& s);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_LAY_META_H_
