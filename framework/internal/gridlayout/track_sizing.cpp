// Track sizing of one grid axis: base sizes and growth limits, spanning items,
// maximising, flexible tracks and stretching auto tracks. No allocation: every
// array is the caller's, from its scratch pool.
#include <algorithm>
#include <cmath>

#include "framework/internal/gridlayout/gridlayout.h"

namespace vesk::gridlayout::internal {

namespace {

// Turns track definitions and item contributions of one axis into sizes, and sizes into offsets.
// sizeTracks works in stages over two arrays, base sizes and limits, and hands flexible tracks
// that have a floor or a cap to sizeFr; placeTracks then positions the finished sizes and
// trackSpanSize measures a span of them. Definitions are read through trackAt, so tracks past the
// explicit list follow the repeating pattern. A track masked out adds neither size nor gap. Kinds
// above kPercent count as fixed.
uint8_t kindOf(const Track& t) { return t.Kind > kPercent ? kFixed : t.Kind; }

// Auto for content: kind 0, or a percentage track against an indefinite size.
bool autoLike(const Track& t, float avail) {
  const uint8_t k = kindOf(t);
  return k == kAuto || (k == kPercent && !definite(avail));
}

// A null mask means that every track is used.
bool isUsed(const uint8_t* mask, size_t i) { return !mask || mask[i]; }

// The part of a contribution's span that lies inside [0, n).
std::pair<size_t, size_t> spanOf(const contrib& c, size_t n) {
  // A span below 1 counts as 1. With n = 4, start -1 and span 3 give [0, 2); a start past the end
  // gives an empty range, since the end is never clamped below the beginning.
  const int64_t a = std::clamp<int64_t>(c.start, 0, static_cast<int64_t>(n));
  const int64_t b = std::clamp<int64_t>(c.start + std::max<int64_t>(c.span, 1), a, static_cast<int64_t>(n));
  return {static_cast<size_t>(a), static_cast<size_t>(b)};
}

}  // namespace

Track trackAt(const Tracks& t, const Tracks& pattern, size_t i) {
  if (i < t.size()) return t[i];
  // The pattern starts over right after the explicit tracks: with 2 explicit and 3 in the pattern,
  // index 6 takes pattern entry (6 - 2) % 3 = 1.
  if (!pattern.empty()) return pattern[(i - t.size()) % pattern.size()];
  return Track{};
}

float clampTrack(const Track& t, float v) {
  float r = std::max(v, t.Min);
  // A Max of 0 or less is no cap, and Min beats a smaller Max: Min 50 with Max 30 gives 50.
  if (t.Max > 0) r = std::min(r, std::max(t.Max, t.Min));
  return r;
}

// Tells whether content can affect any track the item covers. Fixed tracks never ask for it,
// percentages only against an indefinite size, flexible ones then or when MinContent is set.
bool contributes(const Tracks& t, const Tracks& pattern, int64_t first, int64_t span, float avail) {
  const int64_t end = first + std::max<int64_t>(span, 1);
  for (int64_t i = std::max<int64_t>(first, 0); i < end; i++) {
    const Track k = trackAt(t, pattern, static_cast<size_t>(i));
    switch (kindOf(k)) {
      case kAuto: return true;
      case kPercent: if (!definite(avail)) return true; break;
      case kFlex: if (k.MinContent || !definite(avail)) return true; break;
      default: break;
    }
  }
  return false;
}

// Shares leftover among flexible tracks by factor, within floors and caps. On entry sizes holds
// the floors of flexible tracks and the final sizes of the others, and gaps must already be off
// leftover. Each repeated round freezes at least one track, so n + 1 rounds are enough.
void sizeFr(const Tracks& t, const Tracks& pattern, size_t n, float leftover, float* sizes, float* frozen,
            const uint8_t* mask) {
  double L = leftover, S = 0;
  for (size_t i = 0; i < n; i++) {
    if (!isUsed(mask, i)) continue;
    const Track k = trackAt(t, pattern, i);
    if (kindOf(k) == kFlex) {
      S += k.V;
      frozen[i] = 0;
    } else {
      L -= sizes[i];
    }
  }
  auto target_of = [&](const Track& k, size_t i, double fr) {
    float target = std::max(static_cast<float>(k.V * fr), sizes[i]);
    if (k.Max > 0) target = std::min(target, std::max(k.Max, sizes[i]));
    return target;
  };
  for (size_t round = 0; round <= n; round++) {
    if (S <= 0) return;
    // The divisor is at least 1, so factors summing to less leave space over: a lone 0.5 track
    // with 100 left gets 50.
    const double fr = std::max(L, 0.0) / std::max(S, 1.0);
    double E = 0;
    for (size_t i = 0; i < n; i++) {
      if (!isUsed(mask, i) || frozen[i] != 0) continue;
      const Track k = trackAt(t, pattern, i);
      if (kindOf(k) != kFlex) continue;
      // Net error of the round: above 0 floors pushed the total up, below 0 caps held it down. Two
      // tracks of factor 1 with floors 70 and 0 share 100: fr is 50 and E is 20, so the first
      // freezes at 70 and the second gets 30 next round.
      E += double(target_of(k, i, fr)) - k.V * fr;
    }
    bool froze = false;
    if (!(std::fabs(E) < 0.0001) && E != 0) {
      for (size_t i = 0; i < n; i++) {
        if (!isUsed(mask, i) || frozen[i] != 0) continue;
        const Track k = trackAt(t, pattern, i);
        if (kindOf(k) != kFlex) continue;
        const double share = k.V * fr;
        // Only the side that outweighs the other is frozen; the rest are judged again with the new
        // fr. The floor is already in sizes, so nothing is written here.
        if (E > 0 && share < sizes[i]) {
          frozen[i] = 1;
        } else if (E < 0 && k.Max > 0 && share > std::max(sizes[i], k.Max)) {
          sizes[i] = std::max(sizes[i], k.Max);
          frozen[i] = 1;
        } else {
          continue;
        }
        froze = true;
        L -= sizes[i];
        S -= k.V;
      }
      if (froze) continue;
    }
    for (size_t i = 0; i < n; i++) {
      if (!isUsed(mask, i) || frozen[i] != 0) continue;
      const Track k = trackAt(t, pattern, i);
      if (kindOf(k) == kFlex) sizes[i] = target_of(k, i, fr);
    }
    return;
  }
}

// Leaves the result in sizes. Both arrays need n entries and are overwritten; limits means nothing
// to the caller afterwards, because sizeFr may use it for its frozen marks.
void sizeTracks(const Tracks& t, const Tracks& pattern, size_t n, bool stretch, float avail, float gap,
                const contrib* cs, size_t ncs, const uint8_t* mask, float* sizes, float* limits) {
  std::fill(sizes, sizes + n, 0.0f);
  std::fill(limits, limits + n, 0.0f);
  const bool def = definite(avail);

  // 1. Initial base sizes and limits.
  bool any_min_content = false;
  size_t used = 0;
  for (size_t i = 0; i < n; i++) {
    if (!isUsed(mask, i)) continue;
    used++;
    const Track k = trackAt(t, pattern, i);
    sizes[i] = k.Min;
    const uint8_t kind = kindOf(k);
    if (kind == kFixed) {
      sizes[i] = limits[i] = clampTrack(k, k.V);
    } else if (kind == kPercent && def) {
      // A share of the whole size, before gaps come off: 25 percent of 200 is 50 whatever the gap.
      sizes[i] = limits[i] = clampTrack(k, k.V * avail / 100);
    }
    if (k.MinContent && kind == kFlex) any_min_content = true;
  }

  // 2. Items in one track. Of the other tracks only flexible ones take a
  // content minimum: a fixed track, or a percentage of a definite size, is
  // measured only when the grid is, so its content would make a measured grid
  // differ from the arranged one.
  for (size_t c = 0; c < ncs; c++) {
    auto [a, b] = spanOf(cs[c], n);
    size_t only = n, k_used = 0;
    for (size_t i = a; i < b; i++) {
      if (isUsed(mask, i)) k_used++, only = i;
    }
    // An item over two tracks with one masked out is not taken here; it goes through the spanning
    // stages with its single used track.
    if (k_used != 1 || b - a != 1) continue;
    const Track k = trackAt(t, pattern, only);
    if (autoLike(k, avail)) {
      sizes[only] = std::max(sizes[only], cs[c].min);
      limits[only] = std::max(limits[only], cs[c].max);
    } else if (k.MinContent && kindOf(k) == kFlex) {
      sizes[only] = std::max(sizes[only], cs[c].min);
    }
  }

  // 3. Spanning items over auto tracks and no flexible one, in the order given.
  for (size_t c = 0; c < ncs; c++) {
    auto [a, b] = spanOf(cs[c], n);
    if (b - a < 2) continue;
    size_t k_used = 0, autos = 0;
    bool flex = false;
    double total = 0, total2 = 0;
    for (size_t i = a; i < b; i++) {
      if (!isUsed(mask, i)) continue;
      const Track k = trackAt(t, pattern, i);
      k_used++;
      if (kindOf(k) == kFlex) flex = true;
      if (autoLike(k, avail)) autos++;
      total += sizes[i];
      total2 += std::max(sizes[i], limits[i]);
    }
    // Spans with a flexible track are left to stages 4 and 7. The test on autos also guards the
    // divisions below.
    if (flex || autos == 0) continue;
    const double gaps = double(k_used > 1 ? k_used - 1 : 0) * gap;
    for (size_t i = a; i < b; i++) {
      if (!isUsed(mask, i) || !autoLike(trackAt(t, pattern, i), avail)) continue;
      // The totals were summed before this loop, so every auto track gets an equal part. Bases 30
      // and 10, gap 10 and a minimum of 90 lack 40, giving 50 and 30.
      if (cs[c].min > total + gaps) sizes[i] += static_cast<float>((cs[c].min - total - gaps) / autos);
      if (cs[c].max > total2 + gaps) {
        limits[i] = std::max(limits[i], sizes[i]) + static_cast<float>((cs[c].max - total2 - gaps) / autos);
      }
    }
  }

  // 4. Content minima of flexible tracks from spanning items. Only flexible
  // tracks take part: a fixed or auto track's limit already holds its size, and
  // adding it to the base would double the track.
  if (any_min_content) {
    for (size_t c = 0; c < ncs; c++) {
      auto [a, b] = spanOf(cs[c], n);
      if (b - a < 2) continue;
      size_t k_used = 0, count = 0;
      double bases = 0, S = 0;
      for (size_t i = a; i < b; i++) {
        if (!isUsed(mask, i)) continue;
        k_used++;
        bases += sizes[i];
        const Track k = trackAt(t, pattern, i);
        if (k.MinContent && kindOf(k) == kFlex) count++, S += k.V;
      }
      const double deficit = cs[c].min - double(k_used > 1 ? k_used - 1 : 0) * gap - bases;
      if (!(deficit > 0) || count == 0) continue;
      for (size_t i = a; i < b; i++) {
        if (!isUsed(mask, i)) continue;
        const Track k = trackAt(t, pattern, i);
        if (!k.MinContent || kindOf(k) != kFlex) continue;
        // Goes by factor, and when the factors sum to less than 1 the rest is split evenly, so the
        // deficit is always covered: two factors of 0.25 and a deficit of 100 give 50 each.
        const double share = deficit * (k.V / std::max(S, 1.0) + std::max(1.0 - S, 0.0) / double(count));
        // Flexible limits are still 0 here and serve as scratch. Keeping the largest share, with
        // bases untouched until all items are seen, stops overlapping items from adding up.
        limits[i] = std::max(limits[i], static_cast<float>(share));
      }
    }
    for (size_t i = 0; i < n; i++) {
      if (!isUsed(mask, i)) continue;
      const Track k = trackAt(t, pattern, i);
      if (!k.MinContent || kindOf(k) != kFlex) continue;
      sizes[i] += limits[i];
      limits[i] = 0;
    }
  }

  // 5. Limits settle; flexible factors.
  double F = 0;
  bool flex_floor = false;
  for (size_t i = 0; i < n; i++) {
    if (!isUsed(mask, i)) continue;
    const Track k = trackAt(t, pattern, i);
    if (autoLike(k, avail) && k.Max > 0) limits[i] = std::min(limits[i], std::max(k.Max, k.Min));
    // From here on no limit is below its base, which the later stages rely on when they grow
    // towards it or take it as the size.
    limits[i] = std::max(limits[i], sizes[i]);
    if (kindOf(k) == kFlex) {
      F += k.V;
      // Either a floor or a cap makes a plain split by factor wrong, so stage 9 then needs the
      // freezing rounds of sizeFr.
      if (sizes[i] > 0 || k.Max > 0) flex_floor = true;
    }
  }

  // 6. Gaps come off the available size.
  float A = avail;
  if (def && used > 1) A -= float(used - 1) * gap;

  // 7. Indefinite: the fr size from the items over flexible tracks.
  if (!def) {
    double D = 0;
    for (size_t c = 0; c < ncs; c++) {
      auto [a, b] = spanOf(cs[c], n);
      size_t k_used = 0;
      double fixed = 0, factors = 0;
      bool flex = false;
      for (size_t i = a; i < b; i++) {
        if (!isUsed(mask, i)) continue;
        k_used++;
        const Track k = trackAt(t, pattern, i);
        if (kindOf(k) == kFlex) {
          flex = true;
          factors += k.V;
        } else {
          // Counted at the limit, because that is the size the other tracks end with when the axis
          // is indefinite.
          fixed += limits[i];
        }
      }
      // Factors summing to 0 (or less) set no fr size instead of dividing by 0.
      if (!flex || !(factors > 0)) continue;
      // The largest fr any item needs wins. A maximum of 220 over a fixed 50 and factors 1 and 2,
      // with gap 10, gives (220 - 50 - 20) / 3 = 50.
      D = std::max(D, (cs[c].max - fixed - double(k_used > 1 ? k_used - 1 : 0) * gap) / factors);
    }
    for (size_t i = 0; i < n; i++) {
      if (!isUsed(mask, i)) continue;
      const Track k = trackAt(t, pattern, i);
      // A base can raise the fr for all flexible tracks, which keeps them in proportion: a base of
      // 60 at factor 2 asks for 30.
      if (flex_floor && kindOf(k) == kFlex) D = std::max(D, double(sizes[i]) / std::max(k.V, 1.0f));
    }
    for (size_t i = 0; i < n; i++) {
      if (!isUsed(mask, i)) continue;
      const Track k = trackAt(t, pattern, i);
      if (kindOf(k) == kFlex) {
        float s = std::max(sizes[i], static_cast<float>(k.V * D));
        if (k.Max > 0) s = std::min(s, std::max(k.Max, sizes[i]));
        sizes[i] = s;
      } else {
        sizes[i] = limits[i];
      }
    }
    return;
  }

  // 8. Maximise: auto tracks grow towards their limits.
  double free = A;
  // Goes negative when the bases already overflow; the loop below is then skipped and stage 9
  // starts from 0.
  for (size_t i = 0; i < n; i++) {
    if (isUsed(mask, i)) free -= sizes[i];
  }
  for (size_t round = 0; round <= n && free > 0.01; round++) {
    size_t m = 0;
    for (size_t i = 0; i < n; i++) {
      if (isUsed(mask, i) && kindOf(trackAt(t, pattern, i)) == kAuto && sizes[i] < limits[i]) m++;
    }
    if (m == 0) break;
    // What a track cannot take is shared again next round. With 90 free and room for 10, 100 and
    // 100, the shares of 30 take 10, 30 and 30, and the last 20 goes to the other two. The 0.01
    // threshold ends the loop on rounding residue.
    const double share = free / double(m);
    for (size_t i = 0; i < n; i++) {
      if (!isUsed(mask, i) || kindOf(trackAt(t, pattern, i)) != kAuto || !(sizes[i] < limits[i])) continue;
      const double take = std::min(share, double(limits[i]) - sizes[i]);
      sizes[i] = static_cast<float>(sizes[i] + take);
      free -= take;
    }
  }

  // 9. Flexible tracks, or stretching auto tracks.
  free = std::max(free, 0.0);
  if (F > 0) {
    if (flex_floor) {
      sizeFr(t, pattern, n, A, sizes, limits, mask);
    } else {
      for (size_t i = 0; i < n; i++) {
        if (!isUsed(mask, i)) continue;
        const Track k = trackAt(t, pattern, i);
        // With no floors the flexible bases are 0, so free is the whole space left for them.
        // Factors summing to less than 1 leave part of it empty.
        if (kindOf(k) == kFlex) sizes[i] = static_cast<float>(k.V * free / std::max(F, 1.0));
      }
    }
  } else if (stretch) {
    bool any_max = false;
    for (size_t i = 0; i < n; i++) {
      if (isUsed(mask, i) && trackAt(t, pattern, i).Max > 0) any_max = true;
    }
    for (size_t round = 0; round <= n && free > 0.01; round++) {
      size_t m = 0;
      for (size_t i = 0; i < n; i++) {
        if (!isUsed(mask, i)) continue;
        const Track k = trackAt(t, pattern, i);
        // Tracks still below their cap, or without one, take part; a Max under Min counts as Min.
        if (kindOf(k) == kAuto && (k.Max <= 0 || std::max(k.Max, k.Min) > sizes[i])) m++;
      }
      if (m == 0) break;
      const double share = free / double(m);
      for (size_t i = 0; i < n; i++) {
        if (!isUsed(mask, i)) continue;
        const Track k = trackAt(t, pattern, i);
        if (kindOf(k) != kAuto || !(k.Max <= 0 || std::max(k.Max, k.Min) > sizes[i])) continue;
        double take = share;
        if (k.Max > 0) take = std::min(take, double(std::max(k.Max, k.Min)) - sizes[i]);
        sizes[i] = static_cast<float>(sizes[i] + take);
        free -= take;
      }
      // Without caps the first round hands out everything, so further rounds are needed only when
      // some track has a Max.
      if (!any_max) break;
    }
  }
}

// Returns the used length with its gaps but without any space dist adds, and the number of used
// tracks.
std::pair<float, size_t> placeTracks(const float* sizes, const uint8_t* mask, size_t n, uint8_t dist,
                                     float gap, float avail, float* offsets) {
  size_t u = 0;
  double used = 0;
  for (size_t i = 0; i < n; i++) {
    if (isUsed(mask, i)) u++, used += sizes[i];
  }
  if (u >= 2) used += double(u - 1) * gap;
  double start = 0, extra = 0;
  if (definite(avail) && dist != 0 && u > 0) {
    // Tracks that overflow have no free space to distribute, so they start at 0 and run past the
    // end.
    const double free = std::max(double(avail) - used, 0.0);
    switch (dist) {
      case 2: start = free / 2; break;
      case 3: start = free; break;
      // With 60 free and three tracks, 5 puts 30 more between them, 6 puts 20 between and 10 at
      // each end, and 7 puts 15 everywhere. A single track under 5 stays at the start.
      case 5: extra = u > 1 ? free / double(u - 1) : 0; break;
      case 6: extra = free / double(u); start = extra / 2; break;
      case 7: extra = free / double(u + 1); start = extra; break;
      default: break;
    }
  }
  double pos = start;
  for (size_t i = 0; i < n; i++) {
    // A masked track is still given an offset, that of the next used track, since it does not
    // advance pos.
    offsets[i] = static_cast<float>(pos);
    if (isUsed(mask, i)) pos += double(sizes[i]) + gap + extra;
  }
  return {static_cast<float>(used), u};
}

// Adds up the used tracks of a span and the gaps between them, not the extra spacing placeTracks
// may insert. Sizes 40 and 60 around a masked track, with gap 10, make 110.
float trackSpanSize(const float* sizes, const uint8_t* mask, size_t n, int64_t start, int64_t span,
                    float gap) {
  const size_t a = static_cast<size_t>(std::clamp<int64_t>(start, 0, static_cast<int64_t>(n)));
  const size_t b =
      static_cast<size_t>(std::clamp<int64_t>(start + std::max<int64_t>(span, 1), int64_t(a), int64_t(n)));
  double s = 0;
  size_t count = 0;
  for (size_t i = a; i < b; i++) {
    if (isUsed(mask, i)) s += sizes[i], count++;
  }
  if (!mask) count = b - a;
  if (count >= 2) s += double(count - 1) * gap;
  return static_cast<float>(s);
}

}  // namespace vesk::gridlayout::internal
