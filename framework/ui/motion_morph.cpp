#include "framework/ui/motion_morph.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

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
      if (at[g.Cluster] != -1) continue;
      at[g.Cluster] = static_cast<int32_t>(clusters.size());
      clusters.push_back({g.Cluster, std::min(g.Runes, count - g.Cluster), g.X, g.Y, g.Size});
    }
  }
}

style::Color mixGlyph(bool lab, float t, const style::Color& a, const style::Color& b) {
  double from[4], to[4], v[4];
  premultiplied(from, lab, a);
  premultiplied(to, lab, b);
  for (int i = 0; i < 4; i++) v[i] = from[i] + (to[i] - from[i]) * t;
  return colorOf(v, lab);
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

void morphPairs::pair(std::shared_ptr<const text::Layout> l) {
  cur = std::move(l);
  if (cur) {
    clustersOf(*cur, curC, curAt);
  } else {
    curC.clear();
    curAt.clear();
  }
  const size_t n = curC.size(), m = from.glyphs.size();
  pairs.assign(n, -1);
  taken.assign(m, 0);
  // In 64 bits: two long texts must not wrap the product under the limits.
  const uint64_t product = static_cast<uint64_t>(n) * static_cast<uint64_t>(m);
  if (product == 0 || product > kMorphNearMax) return;
  if (product <= kMorphTableMax) {
    const size_t w = m + 1;
    lcs.assign((n + 1) * w, 0);
    for (size_t j = n; j-- > 0;) {
      for (size_t k = m; k-- > 0;) {
        int32_t& e = lcs[j * w + k];
        if (same(k, curC[j])) {
          e = lcs[(j + 1) * w + k + 1] + 1;
        } else {
          e = std::max(lcs[j * w + k + 1], lcs[(j + 1) * w + k]);
        }
      }
    }
    size_t j = 0, k = 0;
    while (j < n && k < m) {
      if (same(k, curC[j])) {
        pairs[j] = static_cast<int32_t>(k);
        taken[k] = 1;
        j++, k++;
      } else if (lcs[(j + 1) * w + k] > lcs[j * w + k + 1]) {
        j++;
      } else {
        k++;
      }
    }
  }
  const int64_t N = static_cast<int64_t>(n), M = static_cast<int64_t>(m);
  for (size_t j = 0; j < n; j++) {
    if (pairs[j] != -1) continue;
    int64_t best = -1, bestD = 0;
    for (size_t k = 0; k < m; k++) {
      if (taken[k] || !same(k, curC[j])) continue;
      const int64_t d = std::llabs(N * static_cast<int64_t>(k) - M * static_cast<int64_t>(j));
      if (best < 0 || d < bestD) best = static_cast<int64_t>(k), bestD = d;
    }
    if (best < 0) continue;
    pairs[j] = static_cast<int32_t>(best);
    taken[best] = 1;
  }
}

void morphPairs::each(const morphColorFn& color, const morphSink& sink, float ox, float oy, float t) const {
  if (t < 1) {
    text::Glyph rec;
    for (size_t k = 0; k < from.glyphs.size(); k++) {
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
        if (C.at == g.Cluster && C.x == g.X) {
          d.hasRunes = true;
          d.runes = runes.subspan(static_cast<size_t>(C.at), static_cast<size_t>(C.n));
        }
        const int32_t pk = pairs[j];
        if (pk >= 0) {
          const morphGlyph& p = from.glyphs[pk];
          const float dx = p.x - (C.x + ox), dy = p.y - (C.y + oy);
          d.x = d.tx + dx * (1 - t);
          d.y = d.ty + dy * (1 - t);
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
        if (d.font) g.font = *d.font;
        g.id = d.glyph->ID;
        g.fontSize = d.glyph->Size;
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
