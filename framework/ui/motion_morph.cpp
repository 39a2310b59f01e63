/*
 * Matches old glyphs to new character clusters and turns the match into drawable glyphs for a
 * progress value. The order of calls matters: glyphsOf fills from, pair() reads it to build
 * clusters, keys and pairs for the new layout, and each() then combines both sides without
 * changing them. pairs and taken are tied to indexes into from, so its glyphs must keep their
 * places between pair() and each(). shown() collects the output of each() in a list of the same
 * form as from, which lets a morph in flight become the start of the next.
 */
#include "framework/ui/motion_morph.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/ui/motion_track.h"
#include "framework/ui/motion_transition.h"
#include "framework/ui/painter.h"

namespace vesk::ui {

namespace {

// The layout's shared handle of a glyph's font; the last one found is tried
// first, as neighbouring glyphs share their font.
const std::shared_ptr<text::Font>* fontOf(const text::Layout& l, const text::Font* f, size_t& hint) {
  if (hint < l.fonts.size() && l.fonts[hint].get() == f) return &l.fonts[hint];
  for (size_t i = 0; i < l.fonts.size(); i++) {
    if (l.fonts[i].get() == f) {
      hint = i;
      return &l.fonts[i];
    }
  }
  return nullptr;
}

// kNoKey has the top bit set as well, so if a hash happens to equal it, sameKeyed still goes on to
// same(), which rejects glyphs without characters.
constexpr uint32_t kNoKey = 0xFFFFFFFF, kManyRunes = 0x80000000;

// The top bit separates the two kinds of key: 'a' gives 97 with the bit clear, while "fi" gives a
// hash with it set, so a single character never matches a ligature.
uint32_t keyOf(std::span<const int32_t> r) {
  if (r.size() == 1) return static_cast<uint32_t>(r[0]) & ~kManyRunes;
  uint32_t h = 2166136261u;
  for (int32_t c : r) h = (h ^ static_cast<uint32_t>(c)) * 16777619u;
  return h | kManyRunes;
}

}  // namespace

// Appends without clearing, so runesAt is taken from the current size of dst.runes and not from
// the layout's own offsets.
void glyphsOf(const text::Layout* l, const morphColorFn& color, morphGlyphs& dst, float ox, float oy) {
  if (!l) return;
  const int64_t count = static_cast<int64_t>(l->Runes.size());
  int64_t last = -1;
  size_t hint = 0;
  for (const text::Line& ln : l->Lines) {
    for (const text::Glyph& g : ln.Glyphs) {
      if (g.Object) continue;
      morphGlyph m;
      if (const auto* f = fontOf(*l, g.Font, hint)) m.font = *f;
      m.id = g.ID;
      m.fontSize = m.size = g.Size;
      m.x = g.X + ox;
      m.y = g.Y + oy;
      m.color = color(g.Cluster);
      m.alpha = 1;
      if (g.Runes > 0 && g.Cluster != last && g.Cluster >= 0 && g.Cluster < count) {
        last = g.Cluster;
        // Clamped to the text: a cluster at 4 claiming 3 characters of a 5-character text ends at
        // 5 and carries one.
        const int64_t end = std::min(g.Cluster + g.Runes, count);
        m.hasRunes = true;
        m.runesAt = static_cast<uint32_t>(dst.runes.size());
        m.runesN = static_cast<uint32_t>(end - g.Cluster);
        dst.runes.insert(dst.runes.end(), l->Runes.begin() + g.Cluster, l->Runes.begin() + end);
      }
      dst.glyphs.push_back(std::move(m));
    }
  }
}

void clustersOf(const text::Layout& l, std::vector<morphCluster>& clusters, std::vector<int32_t>& at) {
  const int64_t count = static_cast<int64_t>(l.Runes.size());
  clusters.clear();
  at.assign(static_cast<size_t>(count), -1);
  for (const text::Line& ln : l.Lines) {
    for (const text::Glyph& g : ln.Glyphs) {
      if (g.Object || g.Runes <= 0 || g.Cluster < 0 || g.Cluster >= count) continue;
      // The first glyph of a cluster sets its place and size. For an "e" and its mark, both at
      // cluster 0, the mark finds at[0] filled and adds nothing.
      if (at[g.Cluster] != -1) continue;
      at[g.Cluster] = static_cast<int32_t>(clusters.size());
      clusters.push_back({g.Cluster, std::min(g.Runes, count - g.Cluster), g.X, g.Y, g.Size});
    }
  }
}

// Mixing premultiplied values weights each colour by its alpha, so a transparent end does not tint
// the result.
style::Color mixGlyph(bool lab, float t, const style::Color& a, const style::Color& b) {
  double from[4], to[4], v[4];
  premultiplied(from, lab, a);
  premultiplied(to, lab, b);
  for (int i = 0; i < 4; i++) v[i] = from[i] + (to[i] - from[i]) * t;
  return colorOf(v, lab);
}

float rasterStep(float s) {
  // The negated test also catches NaN, which would pass a plain s <= 0.
  if (s == 1 || !(s > 0) || !std::isfinite(s)) return 1;
  // For s = 0.745, four times log2 is about -1.7, which rounds to -2 and gives 2^-0.5, about
  // 0.707. Going from 1 to 2 thus meets five raster sizes, however many frames it takes.
  return std::exp2(std::round(4 * std::log2(s)) / 4);
}

std::span<const int32_t> morphPairs::curRunes() const {
  if (!cur) return {};
  return cur->Runes.span();
}

bool morphPairs::same(size_t k, const morphCluster& c) const {
  const morphGlyph& g = from.glyphs[k];
  if (!g.hasRunes || static_cast<int64_t>(g.runesN) != c.n) return false;
  const std::span<const int32_t> mine = from.runesOf(g);
  const int32_t* theirs = curRunes().data() + c.at;
  for (size_t i = 0; i < mine.size(); i++)
    if (mine[i] != theirs[i]) return false;
  return true;
}

// A single character compares by its key alone; several, or a key that may
// have collided, compare in full.
bool morphPairs::sameKeyed(size_t k, size_t j) const {
  const uint32_t a = oldKey[k];
  if (a != newKey[j]) return false;
  if (!(a & kManyRunes)) return true;
  return same(k, curC[j]);
}

void morphPairs::pair(std::shared_ptr<const text::Layout> l) {
  cur = std::move(l);
  if (cur) {
    clustersOf(*cur, curC, curAt);
  } else {
    curC.clear();
    curAt.clear();
  }
  const size_t n = curC.size(), m = from.glyphs.size();
  // Reset before the early return below, so each() finds valid entries even when nothing is
  // paired.
  pairs.assign(n, -1);
  taken.assign(m, 0);
  // In 64 bits: two long texts must not wrap the product under the limits.
  const uint64_t product = static_cast<uint64_t>(n) * static_cast<uint64_t>(m);
  if (product == 0 || product > kMorphNearMax) return;
  oldKey.resize(m);
  for (size_t k = 0; k < m; k++) {
    const morphGlyph& g = from.glyphs[k];
    oldKey[k] = g.hasRunes ? keyOf(from.runesOf(g)) : kNoKey;
  }
  const std::span<const int32_t> runes = curRunes();
  newKey.resize(n);
  for (size_t j = 0; j < n; j++) {
    newKey[j] = keyOf(runes.subspan(static_cast<size_t>(curC[j].at), static_cast<size_t>(curC[j].n)));
  }
  if (product <= kMorphTableMax) {
    const size_t w = m + 1;
    // Cell (j, k) is the length of the longest common subsequence of the clusters from j on and
    // the old glyphs from k on. The extra row and column stay 0 as the base case. Filling from the
    // end lets the walk below run forwards.
    lcs.assign((n + 1) * w, 0);
    for (size_t j = n; j-- > 0;) {
      int32_t* row = lcs.data() + j * w;
      const int32_t* below = row + w;
      for (size_t k = m; k-- > 0;) {
        row[k] = sameKeyed(k, j) ? below[k + 1] + 1 : std::max(row[k + 1], below[k]);
      }
    }
    size_t j = 0, k = 0;
    while (j < n && k < m) {
      if (sameKeyed(k, j)) {
        pairs[j] = static_cast<int32_t>(k);
        taken[k] = 1;
        j++, k++;
      } else if (lcs[(j + 1) * w + k] > lcs[j * w + k + 1]) {
        // The cluster is skipped only if that keeps a strictly longer match; a tie skips the old
        // glyph. For "ba" to "ab", the tie at (0, 0) skips the old b, a pairs with a, and
        // nearest() then joins the two b's.
        j++;
      } else {
        k++;
      }
    }
  }
  nearest();
}

// Every cluster still alone takes the free equal old glyph nearest to its
// relative place, |n k - m j| smallest, the earlier on a tie. The old glyphs
// sorted by key then position make that a search among the equal ones only.
void morphPairs::nearest() {
  const size_t n = curC.size(), m = from.glyphs.size();
  // At least twice as many slots as old glyphs leaves some slot empty, which is what ends the
  // probing in slotOf for an absent key. The power of two makes the mask work.
  size_t slots = 16;
  while (slots < 2 * m) slots *= 2;
  runs.assign(slots, keyRun{});
  const size_t mask = slots - 1;
  auto slotOf = [&](uint32_t key) {
    size_t i = (key * 2654435761u) & mask;
    while (runs[i].used && runs[i].key != key) i = (i + 1) & mask;
    return i;
  };
  // Counted into runs by key, then laid out in position order within each.
  uint32_t B = 0;
  for (size_t k = 0; k < m; k++) {
    if (taken[k] || oldKey[k] == kNoKey) continue;
    keyRun& r = runs[slotOf(oldKey[k])];
    r.key = oldKey[k];
    r.used = true;
    r.hi++;
    B++;
  }
  if (B == 0) return;
  uint32_t acc = 0;
  for (keyRun& r : runs) {
    if (!r.used) continue;
    const uint32_t count = r.hi;
    // hi held the count and now becomes the write position, ending one past the run. Counts of 2
    // and 3 give runs [0, 2) and [2, 5).
    r.lo = r.hi = acc;
    acc += count;
  }
  byKey.resize(B);
  for (size_t k = 0; k < m; k++) {
    if (taken[k] || oldKey[k] == kNoKey) continue;
    // k rises, so each run is sorted by position, as the binary search below requires.
    byKey[runs[slotOf(oldKey[k])].hi++] = static_cast<uint32_t>(k);
  }
  freeLeft.resize(B + 1);
  freeRight.resize(B + 1);
  // An entry linked to itself is a root. freeLeft[x] == x with x > 0 means entry x - 1 is free;
  // index 0 and index B are the ends that are never unlinked.
  for (uint32_t i = 0; i <= B; i++) freeLeft[i] = freeRight[i] = i;
  // Nearest free entry: leftFree(x) for entries before x (the result is one past
  // it, 0 for none), rightFree(x) for x and after (B for none).
  auto leftFree = [this](uint32_t x) {
    // Finds the root, then points every index passed on the way straight at it, so long taken
    // stretches are not walked again.
    uint32_t r = x;
    while (freeLeft[r] != r) r = freeLeft[r];
    while (freeLeft[x] != r) x = std::exchange(freeLeft[x], r);
    return r;
  };
  auto rightFree = [this](uint32_t x) {
    uint32_t r = x;
    while (freeRight[r] != r) r = freeRight[r];
    while (freeRight[x] != r) x = std::exchange(freeRight[x], r);
    return r;
  };
  const int64_t N = static_cast<int64_t>(n), M = static_cast<int64_t>(m);
  for (size_t j = 0; j < n; j++) {
    if (pairs[j] != -1) continue;
    const keyRun& run = runs[slotOf(newKey[j])];
    if (!run.used) continue;
    const auto lo = byKey.begin() + run.lo, hi = byKey.begin() + run.hi;
    // The first glyph at or after the ideal place m j / n, then outwards past
    // the glyphs already taken.
    const int64_t want = M * static_cast<int64_t>(j);
    // Both sides are multiplied by n to avoid rounding. With 300 clusters and 300 glyphs, j = 240
    // wants 72000; among equal glyphs at 10 and 250 the distances are 69000 and 3000, so 250 wins.
    const auto mid = std::lower_bound(lo, hi, want, [N](uint32_t k, int64_t v) {
      return N * static_cast<int64_t>(k) < v;
    });
    const uint32_t first = static_cast<uint32_t>(lo - byKey.begin()), end = static_cast<uint32_t>(hi - byKey.begin());
    const uint32_t at = static_cast<uint32_t>(mid - byKey.begin());
    int64_t best = -1, bestD = 0;
    uint32_t bestAt = 0;
    // The links span all of byKey and may lead into another key's run, so first and end bound the
    // two searches.
    for (uint32_t x = leftFree(at); x > first;) {
      const uint32_t e = x - 1;
      const size_t k = byKey[e];
      // A glyph whose hash matches but whose characters differ is passed over and stays free for
      // other clusters.
      if (sameKeyed(k, j)) {
        best = static_cast<int64_t>(k), bestD = want - N * best, bestAt = e;
        break;
      }
      x = leftFree(e);
    }
    for (uint32_t e = rightFree(at); e < end;) {
      const size_t k = byKey[e];
      if (sameKeyed(k, j)) {
        const int64_t d = N * static_cast<int64_t>(k) - want;
        if (best < 0 || d < bestD) best = static_cast<int64_t>(k), bestD = d, bestAt = e;
        break;
      }
      e = rightFree(e + 1);
    }
    if (best < 0) continue;
    // Unlinks the entry in both directions; with one link missing, a later cluster could take the
    // same glyph again.
    freeLeft[bestAt + 1] = bestAt;
    freeRight[bestAt] = bestAt + 1;
    pairs[j] = static_cast<int32_t>(best);
    taken[best] = 1;
  }
}

void morphPairs::each(const morphColorFn& color, const morphSink& sink, float ox, float oy, float t) const {
  if (t < 1) {
    // One record is reused for all the old glyphs, so a sink must copy what it needs from d.glyph
    // before it returns.
    text::Glyph rec;
    for (size_t k = 0; k < from.glyphs.size(); k++) {
      // The size check lets each() run before any pair(), when every old glyph simply fades.
      if (k < taken.size() && taken[k]) continue;
      const morphGlyph& g = from.glyphs[k];
      rec = text::Glyph{};
      rec.Font = g.font.get();
      rec.ID = g.id;
      rec.Size = g.fontSize;
      morphDraw d;
      d.glyph = &rec;
      d.font = &g.font;
      d.runes = from.runesOf(g);
      d.hasRunes = g.hasRunes;
      d.tx = d.x = g.x;
      d.ty = d.y = g.y;
      d.scale = g.fontSize > 0 ? g.size / g.fontSize : 1;
      d.opacity = (1 - t) * g.alpha;
      d.color = g.color;
      d.shade = textShade(g.color);
      sink(d);
    }
  }
  if (!cur) return;
  const std::span<const int32_t> runes = curRunes();
  size_t hint = 0;
  static const std::shared_ptr<text::Font> kNoFont;
  for (const text::Line& ln : cur->Lines) {
    for (const text::Glyph& g : ln.Glyphs) {
      if (g.Object) continue;
      const style::Color c = color(g.Cluster);
      int32_t j = -1;
      if (g.Runes > 0 && g.Cluster >= 0 && g.Cluster < static_cast<int64_t>(curAt.size())) j = curAt[g.Cluster];
      morphDraw d;
      d.glyph = &g;
      const auto* f = fontOf(*cur, g.Font, hint);
      d.font = f ? f : &kNoFont;
      d.tx = d.x = ox + g.X;
      d.ty = d.y = oy + g.Y;
      d.color = c;
      d.opacity = t;
      if (j >= 0) {
        const morphCluster& C = curC[j];
        // The cluster keeps the x of its first glyph, so a later glyph at another x gets no
        // characters.
        if (C.at == g.Cluster && C.x == g.X) {
          d.hasRunes = true;
          d.runes = runes.subspan(static_cast<size_t>(C.at), static_cast<size_t>(C.n));
        }
        const int32_t pk = pairs[j];
        if (pk >= 0) {
          const morphGlyph& p = from.glyphs[pk];
          // Measured from the cluster's first glyph, so all its glyphs shift alike and keep their
          // spacing. With dx = 10 and t = 0.25, each is drawn 7.5 right of its target.
          const float dx = p.x - (C.x + ox), dy = p.y - (C.y + oy);
          d.x = d.tx + dx * (1 - t);
          d.y = d.ty + dy * (1 - t);
          // Uses the size as shown, so an interrupted morph goes on without a jump: 5 against 10
          // gives r = 0.5, and a scale of 0.75 at t = 0.5.
          const float r = C.size > 0 ? p.size / C.size : 1;
          d.scale = C.size > 0 ? r + (1 - r) * t : 1;
          d.opacity = p.alpha + (1 - p.alpha) * t;
          d.color = mixGlyph(lab, t, p.color, c);
          d.shade = textShade(t < 0.5f ? p.color : c);
          sink(d);
          continue;
        }
      }
      d.shade = textShade(c);
      sink(d);
    }
  }
}

void morphPairs::shown(const morphColorFn& color, morphGlyphs& dst, float ox, float oy, float t) const {
  // dst must not be from, since each() still reads from after this clear.
  dst.clear();
  each(
      color,
      [&dst](const morphDraw& d) {
        if (!(d.opacity > 0.001f)) return;
        morphGlyph g;
        if (d.hasRunes) {
          g.hasRunes = true;
          g.runesAt = static_cast<uint32_t>(dst.runes.size());
          g.runesN = static_cast<uint32_t>(d.runes.size());
          dst.runes.insert(dst.runes.end(), d.runes.begin(), d.runes.end());
        }
        // Copies the shared handle, which keeps the font alive after the layout is released.
        if (d.font) g.font = *d.font;
        g.id = d.glyph->ID;
        g.fontSize = d.glyph->Size;
        // Kept apart from fontSize so that each() can recover the scale as size / fontSize if this
        // glyph later fades out.
        g.size = d.glyph->Size * d.scale;
        g.x = d.x;
        g.y = d.y;
        g.color = d.color;
        g.alpha = d.opacity;
        dst.glyphs.push_back(std::move(g));
      },
      ox, oy, t);
  // Rows top to bottom, then left to right; glyphs closer in height than half
  // the smaller size share a row.
  std::stable_sort(dst.glyphs.begin(), dst.glyphs.end(), [](const morphGlyph& a, const morphGlyph& b) {
    const bool rows = std::fabs(a.y - b.y) > std::min(a.size, b.size) / 2;
    return rows ? a.y < b.y : a.x < b.x;
  });
}

}  // namespace vesk::ui
