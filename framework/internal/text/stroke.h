// Glyphs as coverage bitmaps of their own, outside the atlases: the filled
// glyph, or an outline of a given width centred on its edge.
#ifndef FRAMEWORK_INTERNAL_TEXT_STROKE_H_
#define FRAMEWORK_INTERNAL_TEXT_STROKE_H_

#include "framework/internal/text/engine.h"

namespace vesk::text {

// The coverage of an outline of half width |r| (> 0) around the edges of
// |b|: one byte per pixel, both flags off. It is larger than |b| by the
// outline's reach plus one pixel on every side, its left and top moved out
// by the same, so it lines up with the filled glyph. Colour bitmaps give their
// alpha, subpixel ones the greatest of their three channels.
bitmap strokeBitmap(const bitmap& b, float r);

// One byte of coverage per pixel of |b|: its alpha for a colour bitmap, the
// greatest channel for a subpixel one, else its bytes.
bitmap coverageOf(bitmap b);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_STROKE_H_
