// The item and line records of the general flex layout and the stack layout.
// They live in two engine-wide buffers that nested containers share: a call
// appends behind the lengths it found and puts the lengths back on every way
// out, so records are addressed by index and re-read after any call that can
// arrange a child (the buffer may have moved).
#ifndef FRAMEWORK_UI_FLEX_H_
#define FRAMEWORK_UI_FLEX_H_

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

namespace vesk::ui {

using nodeID = uint32_t;

struct kid {
  nodeID id = 0;
  float base = 0, hyp = 0, minMain = 0, maxMain = 0, main = 0, cross = 0;
  float grow = 0, shrink = 0;
  float ms = 0, me = 0, xs = 0, xe = 0;
  float baseline = 0;
  float f = 1, full = 0;
  uint16_t flags = 0;
  int16_t order = 0;
  uint8_t autoM = 0;  // auto margins: 1 main start, 2 main end, 4 cross start, 8 cross end
  uint8_t align = 0;
};

inline constexpr uint16_t kFlexCross = 0x1, kFlexStretch = 0x2, kFlexFrozen = 0x4,
                          kFlexBaseline = 0x8, kFlexArranged = 0x10, kFlexMinViolated = 0x20,
                          kFlexMaxViolated = 0x40, kFlexFixed = 0x80;

struct flexLine {
  int a = 0, b = 0;
  float main = 0, cross = 0, base = 0;
};

// Appending never grows a buffer by less than doubling it, from 16 entries.
template <class T>
void growFor(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(std::max<size_t>(16, v.capacity() * 2));
}

// Resolves the flexible main sizes of items [a, b) of |ks|: grow or shrink mode,
// the main size the items may take and the line's total gap. Answers the line's
// main extent.
float resolveFlexible(std::vector<kid>& ks, size_t a, size_t b, bool grow, float avail, float gaps);

// Places a lone child of size |size| along one axis of |avail| from |start| by
// an alignment byte: (ok, position, size); a stretch on the cross axis fills
// the axis, and a stretch on the main axis, a distribution or a baseline
// refuses.
std::tuple<bool, float, float> alignSingle(uint8_t a, bool cross, float start, float avail, float size);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_FLEX_H_
