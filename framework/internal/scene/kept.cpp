// Kept runs: the painter's declarations that ranges of new ops repeat ranges of
// the previous frame's ops, checked and extended at the end of painting.
#include <utility>

#include "framework/internal/scene/compare.h"
#include "framework/internal/scene/scene.h"

namespace vesk::scene {
namespace {

using internal::ValidRange;

// The wide-colour rule of kept runs: two non-zero indexes must name equal
// records; otherwise the indexes must be equal.
bool SameWide(const Scene& a, uint16_t ia, const Scene& b, uint16_t ib) {
  // Wide indexes are 1-based and 0 means no record, so equal records may sit at different indexes
  // in the two scenes. With a zero on either side the indexes themselves must agree: 0 against 0
  // passes, 0 against 2 fails.
  if (ia != 0 && ib != 0) {
    const WideColors* x = internal::WideAt(a.Wide, ia);
    const WideColors* y = internal::WideAt(b.Wide, ib);
    return x != nullptr && y != nullptr && x->Equal(*y);
  }
  return ia == ib;
}

// Appends (x, y, c), growing the last run when it ends exactly there.
void AddRun(std::vector<KeptRun>& out, int32_t x, int32_t y, int32_t c) {
  if (!out.empty()) {
    KeptRun& last = out.back();
    if (last.At + last.N == x && last.From + last.N == y) {
      last.N += c;
      return;
    }
  }
  out.push_back({x, y, c});
}

}  // namespace

// Compares by value across two scenes, so the glyphs, stops and wide colours an op points to may
// lie at different positions. An index or range that does not fit its scene makes the ops unequal,
// even when both sides are wrong in the same way.
bool sameContent(const Scene& a, int64_t i, const Scene& b, int64_t j) {
  if (i < 0 || j < 0 || i >= static_cast<int64_t>(a.Ops.size()) || j >= static_cast<int64_t>(b.Ops.size())) {
    return false;
  }
  const Op& x = a.Ops[static_cast<size_t>(i)];
  const Op& y = b.Ops[static_cast<size_t>(j)];
  const int64_t na = static_cast<int64_t>(a.Glyphs.size()), nb = static_cast<int64_t>(b.Glyphs.size());
  int64_t xs = 0, xe = 0, ys = 0, ye = 0;
  if (x.Kind == kOpGlyphs && !ValidRange(x.Start, x.End, na)) return false;
  if (y.Kind == kOpGlyphs && !ValidRange(y.Start, y.End, nb)) return false;
  if (x.Kind == kOpGlyphs && y.Kind == kOpGlyphs) {
    xs = x.Start;
    xe = x.End;
    ys = y.Start;
    ye = y.End;
  } else if (x.Kind == kOpEffect || y.Kind == kOpEffect) {
    // EffectOf returns null for an op of another kind, so an effect op paired with a different
    // kind ends here.
    const EffectOp* ex = a.EffectOf(x);
    const EffectOp* ey = b.EffectOf(y);
    if (ex == nullptr || ey == nullptr || !ex->Same(*ey)) return false;
    if (!ValidRange(ex->Glyphs[0], ex->Glyphs[1], na) || !ValidRange(ey->Glyphs[0], ey->Glyphs[1], nb)) {
      return false;
    }
    xs = ex->Glyphs[0];
    xe = ex->Glyphs[1];
    ys = ey->Glyphs[0];
    ye = ey->Glyphs[1];
  }
  if (!internal::SameStops(a.Stops, x.Stops, b.Stops, y.Stops)) return false;
  if (!SameWide(a, x.Wide, b, y.Wide)) return false;
  if (!internal::SameOpFields(x, y)) return false;
  // Lengths must agree before the loop, because k is bounded by the first range alone and also
  // indexes the second. Ranges 1..3 and 2..4 pass and compare glyph 1 with 2, then 2 with 3.
  if (xe - xs != ye - ys) return false;
  for (int64_t k = 0; k < xe - xs; k++) {
    const Glyph& g = a.Glyphs[static_cast<size_t>(xs + k)];
    const Glyph& h = b.Glyphs[static_cast<size_t>(ys + k)];
    if (!SameWide(a, g.Wide, b, h.Wide) || !internal::SameGlyphFields(g, h)) return false;
  }
  return true;
}

// Filters Kept in place and returns a view of it, which is good only until Kept next changes.
std::span<const KeptRun> Scene::validKept(int64_t prev_ops) {
  const int64_t new_ops = static_cast<int64_t>(Ops.size());
  int64_t end_new = 0, end_old = 0;
  size_t out = 0;
  for (const KeptRun& r : Kept) {
    // In 64 bits, so runs near the 32-bit limit cannot wrap around into validity.
    const int64_t at_end = static_cast<int64_t>(r.At) + r.N;
    const int64_t from_end = static_cast<int64_t>(r.From) + r.N;
    // A dropped run does not move end_new or end_old, so the next one is judged against the last
    // run that was kept. Both start at 0, which also rejects negative positions.
    if (r.N > 0 && r.At >= end_new && r.From >= end_old && at_end <= new_ops && from_end <= prev_ops) {
      Kept[out++] = r;
      end_new = at_end;
      end_old = from_end;
    }
  }
  Kept.resize(out);
  return Kept;
}

void Scene::KeepSame(const Scene* prev) {
  if (KeptFrom == 0 || prev == nullptr || KeptFrom != prev->Frame) {
    Kept.clear();
    return;
  }
  const int64_t n_new = static_cast<int64_t>(Ops.size());
  const int64_t n_old = static_cast<int64_t>(prev->Ops.size());
  // Called for its effect on Kept: with ordered, disjoint runs inside both lists, the gap lengths
  // below cannot be negative.
  validKept(n_old);
  keptSpare.clear();
  std::vector<KeptRun>& out = keptSpare;
  int64_t a = 0, b = 0;
  // The extra last pass uses an empty run at the two list ends, so the tail after the last
  // declared run is filled like any other gap.
  for (size_t r = 0; r <= Kept.size(); r++) {
    const KeptRun end = r < Kept.size()
                            ? Kept[r]
                            : KeptRun{static_cast<int32_t>(n_new), static_cast<int32_t>(n_old), 0};
    const int64_t len_new = end.At - a, len_old = end.From - b;
    const int64_t both = std::min(len_new, len_old);
    int64_t j = 0;
    while (j < both && sameContent(*prev, b + j, *this, a + j)) j++;
    // With one op inserted at 3 into six equal ones, the forward scan joins (0,0,3) and the
    // backward scan then joins (4,3,3).
    if (j > 0) AddRun(out, static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(j));
    int64_t t = 0;
    while (t < both - j && sameContent(*prev, end.From - 1 - t, *this, end.At - 1 - t)) t++;
    // Gaps of equal length pair up by position, so unchanged ops between two edits are found too.
    // With ops 1 and 3 of six changed, this loop adds (2,2,1).
    if (len_new == len_old) {
      for (int64_t k = j; k < len_new - t; k++) {
        if (sameContent(*prev, b + k, *this, a + k)) {
          AddRun(out, static_cast<int32_t>(a + k), static_cast<int32_t>(b + k), 1);
        }
      }
    }
    if (t > 0) {
      AddRun(out, static_cast<int32_t>(end.At - t), static_cast<int32_t>(end.From - t), static_cast<int32_t>(t));
    }
    // A declared run that passed the range filter is taken as it is, without comparing its ops.
    if (end.N > 0) AddRun(out, end.At, end.From, end.N);
    a = static_cast<int64_t>(end.At) + end.N;
    b = static_cast<int64_t>(end.From) + end.N;
  }
  std::swap(Kept, keptSpare);
  keptSpare.clear();
}

}  // namespace vesk::scene
