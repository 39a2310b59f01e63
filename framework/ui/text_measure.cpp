// What layout needs of text: a text node's layout at a width (kept in its text
// cache entry), its height, its widest unbreakable word, and its wrapping
// settings, all through the shared text system.
#include <algorithm>

#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

// Style units of the text properties layout reads.
constexpr int kUFont = 95, kUFontSize = 96, kUFontWeight = 97, kUItalic = 98, kULineHeight = 101,
              kULetterSpacing = 102, kUMaxLines = 103, kUNoWrap = 104, kUSingleLine = 105,
              kUBreakAll = 122, kUEllipsis = 123;

text::System& systemOf(engine& e) { return e.textSystem ? *e.textSystem : text::System::Shared(); }

}  // namespace

// Each property comes from the nearest of the node and its ancestors whose
// resolved style sets it.
text::Params engine::textParams(nodeID id, float width) {
  text::Params p;
  p.Text = texts[id];
  bool font = false, size = false, weight = false, italic = false, lh = false, ls = false, ml = false,
       nw = false, single = false, ba = false, ell = false;
  int64_t max_lines = 0;
  bool single_line = false;
  std::string ellipsis;
  for (nodeID a = id; a; a = nodes[a].parent) {
    const cstyle& s = style(a);
    if (!font && s.IsSet(kUFont)) font = true, p.Style.Family = s.Font ? s.Font : "";
    if (!size && s.IsSet(kUFontSize)) size = true, p.Style.Size = s.FontSize;
    if (!weight && s.IsSet(kUFontWeight)) weight = true, p.Style.Weight = static_cast<int64_t>(s.FontWeight);
    if (!italic && s.IsSet(kUItalic)) italic = true, p.Style.Italic = s.Italic;
    if (!lh && s.IsSet(kULineHeight)) lh = true, p.Style.LineHeight = s.LineHeight;
    if (!ls && s.IsSet(kULetterSpacing)) ls = true, p.Style.LetterSpacing = s.LetterSpacing;
    if (!ml && s.IsSet(kUMaxLines)) ml = true, max_lines = s.MaxLines;
    if (!nw && s.IsSet(kUNoWrap)) nw = true, p.NoWrap = s.NoWrap;
    if (!single && s.IsSet(kUSingleLine)) single = true, single_line = s.SingleLine;
    if (!ba && s.IsSet(kUBreakAll)) ba = true, p.BreakAll = s.BreakAll;
    if (!ell && s.IsSet(kUEllipsis)) ell = true, ellipsis = s.Ellipsis ? s.Ellipsis : "";
  }
  if (!(p.Style.Size > 0) && theme) p.Style.Size = theme->FontSize;
  if (single_line) {
    p.MaxLines = 1;
    p.Ellipsis = ell ? ellipsis : "\u2026";
  } else {
    p.MaxLines = max_lines;
    if (ell) p.Ellipsis = ellipsis;
  }
  p.RTL = rtl;
  p.Width = bounded(width) && width > 0 ? width : 0;
  return p;
}

textStyle engine::textStyleOf(nodeID id) {
  textStyle t;
  bool nw = false, single = false, ml = false;
  for (nodeID a = id; a && !(nw && single && ml); a = nodes[a].parent) {
    const cstyle& s = style(a);
    if (!nw && s.IsSet(kUNoWrap)) nw = true, t.noWrap = s.NoWrap;
    if (!single && s.IsSet(kUSingleLine)) single = true, t.single = s.SingleLine;
    if (!ml && s.IsSet(kUMaxLines)) ml = true, t.maxLines = s.MaxLines;
  }
  return t;
}

const text::Layout& engine::shape(nodeID id, float width) {
  textCache& tc = tcache[id];
  if (tc.ok && tc.l && tc.width == width && tc.tsGen == textStyleGen) return *tc.l;
  text::Params p = textParams(id, width);
  std::shared_ptr<const text::Layout> l = systemOf(*this).LayoutFrom(tc.l.get(), p);
  stats.Shaped++;
  textCache& t2 = tcache[id];
  if (l) {
    t2.l = std::move(l);
  } else if (!t2.l) {
    t2.l = std::make_shared<text::Layout>();
  }
  t2.width = width;
  t2.tsGen = textStyleGen;
  t2.ok = true;
  return *t2.l;
}

float engine::textHeight(nodeID id, float width) { return sane(shape(id, width).Height); }

float engine::textWidest(nodeID id) {
  text::Params p = textParams(id, 0.01f);
  p.Width = 0.01f;
  p.MaxLines = 0;
  p.Ellipsis.clear();
  p.NoWrap = false;
  p.NoBreakWords = true;
  const uint64_t key = text::hashParams(p);
  auto it = widest.find(id);
  if (it != widest.end() && it->second.first == key) return it->second.second;
  std::shared_ptr<const text::Layout> l = systemOf(*this).Layout(p);
  const float w = l ? sane(l->Width) : 0;
  widest[id] = {key, w};
  return w;
}

void engine::dropText(nodeID id) { tcache[id].ok = false; }

std::pair<float, float> engine::reach(nodeID id, bool motion_style) {
  (void)motion_style;
  const cstyle& s = style(id);
  float r = 0;
  auto one = [&](const style::BoxShadow& b) {
    if (b.Inset || !b.Color.IsSet()) return;
    const float spread = std::max(sane(b.Blur), 0.0f) + sane(b.Spread);
    r = std::max(r, std::max(std::abs(sane(b.X)), std::abs(sane(b.Y))) + spread);
  };
  one(s.Shadow);
  if (s.Shadows) {
    for (const auto& b : static_cast<const style::ShadowRest*>(s.Shadows)->list) one(b);
  }
  return {std::max(r, 0.0f), 0};
}

}  // namespace vesk::ui
