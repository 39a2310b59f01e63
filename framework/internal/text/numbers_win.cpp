// The ASCII fast path of the DirectWrite engine: per-format tables of glyphs
// and pair advances, learned from and checked against the full path.
#include "framework/internal/text/dwrite_win.h"

namespace vesk::text {

formatKey dwrite::keyOf(const Style& s) {
  const familyPick pick = family(s.Family);
  const int64_t weight = s.Weight <= 0 ? 400 : (s.Weight >= 1000 ? 999 : s.Weight);
  return formatKey{s.Family, pick.name, pick.custom, weight, s.Italic, s.Size > 0 ? s.Size : 14, s.Lang};
}

std::span<shapedLine> dwrite::shapeASCIIPath(std::span<const int32_t> runes, const Style& style, float width) {
  const fullShaper full = [this, &style](std::span<const int32_t> r, float w) {
    return shapeText(r, style, {}, w, false, false);
  };
  const formatKey key = keyOf(style);
  // Bounded like the format cache: a flood of sizes starts the learning over.
  if (ascii_.size() >= 256 && !ascii_.count(key)) ascii_.clear();
  return shapeASCII(ascii_[key], scratch_, runes, width, full);
}

}  // namespace vesk::text
