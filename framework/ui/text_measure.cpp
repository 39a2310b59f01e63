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
  paintFields(id, t);
  return t;
}

// What painting reads of the text style: each field from the nearest style that
// decides it, the decoration fields only from styles that set any of them.
void engine::paintFields(nodeID id, textStyle& t) {
  constexpr int kUTextColor = 100, kUUnderline = 106, kUStrike = 107,
                kUWavy = 109, kUDotted = 110;
  // Units 109-113, 115-119, 122 and 124-127, as bits of the second mask word.
  constexpr uint64_t kDecoMask = (uint64_t{0x1F} << (109 - 64)) | (uint64_t{0x1F} << (115 - 64)) |
                                 (uint64_t{1} << (122 - 64)) | (uint64_t{0xF} << (124 - 64));
  bool family = false, size = false, weight = false, italic = false, color = false, lh = false,
       ls = false, align = false, under = false, strike = false, waves = false;
  float fixed = 0;
  for (nodeID a = id; a; a = nodes[a].parent) {
    if (!nodes[a].rstyle) continue;
    const cstyle& s = style(a);
    if (!(s.set[1] >> 31) && !s.IsSet(kUTextColor)) continue;
    if (!family && s.Font && *s.Font) family = true, t.ts.Family = s.Font;
    if (!size && s.FontSize != 0) size = true, t.ts.Size = s.FontSize;
    if (!weight && static_cast<int64_t>(s.FontWeight) != 0) {
      weight = true, t.ts.Weight = static_cast<int64_t>(s.FontWeight);
    }
    if (!italic && s.IsSet(kUItalic)) italic = true, t.ts.Italic = s.Italic;
    if (!color && s.IsSet(kUTextColor)) color = true, t.color = s.TextColor;
    if (!lh && (s.LineHeight != 0 || s.FixedLineHeight != 0)) {
      lh = true, t.ts.LineHeight = s.LineHeight, fixed = s.FixedLineHeight;
    }
    if (!ls && s.IsSet(kULetterSpacing)) ls = true, t.ts.LetterSpacing = s.LetterSpacing;
    if (!align && static_cast<uint8_t>(s.TextAlign) != 0) {
      align = true, t.align = static_cast<uint8_t>(s.TextAlign);
    }
    if (!under && s.IsSet(kUUnderline)) under = true, t.underline = s.Underline;
    if (!strike && s.IsSet(kUStrike)) strike = true, t.strike = s.Strikethrough;
    if (s.set[1] & kDecoMask) {
      if (!waves && (s.IsSet(kUWavy) || s.IsSet(kUDotted))) {
        waves = true, t.lines.wavy = s.WavyUnderline, t.lines.dotted = s.DottedUnderline;
      }
      if (!t.lines.color.IsSet()) t.lines.color = s.DecorationColor;
      if (t.lines.thick == 0) t.lines.thick = s.DecorationThickness;
      if (t.lines.offset == 0) t.lines.offset = s.UnderlineOffset;
      if (!t.background.IsSet()) t.background = s.TextBackground;
      if (t.stroke.width == 0 && !t.stroke.color.IsSet()) t.stroke = s.TextStroke;
      if (t.shadow.x == 0 && t.shadow.y == 0 && t.shadow.blur == 0 && !t.shadow.color.IsSet()) {
        t.shadow = s.TextShadow;
      }
      if (!under && (s.WavyUnderline || s.DottedUnderline)) under = true, t.underline = true;
    }
  }
  if ((t.ts.Family.empty() || t.ts.Size == 0) && theme) {
    std::shared_ptr<const Theme> th = themeOf(id);
    if (!th) th = theme;
    if (t.ts.Family.empty()) t.ts.Family = th->Font;
    if (t.ts.Size == 0) t.ts.Size = th->FontSize;
  }
  if (!color) {
    t.color = style::Color{};
    t.color.token = kRoleText;
    t.color.set = true;
    t.color.A = 255;
  }
  if (fixed > 0 && t.ts.Size > 0) {
    t.ts.LineHeight = fixed / t.ts.Size;
    t.ts.ExactLineHeight = true;
  }
  t.lineH = t.ts.LineHeight;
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
  // Only a node painted without anything of its own may take the plain path.
  const bool eligible = !themed && !motion && !ext[id] && !nodes[id].first;
  t2.plain = false;
  if (eligible) {
    const textStyle ts = textStyleOf(id);
    textCache& t3 = tcache[id];
    t3.color = ts.color;
    const lineDeco& d = ts.lines;
    t3.plain = !ts.background.IsSet() && ts.shadow.x == 0 && ts.shadow.y == 0 &&
               ts.shadow.blur == 0 && !ts.shadow.color.IsSet() && ts.stroke.width == 0 &&
               !ts.stroke.color.IsSet() && !d.wavy && !d.dotted && !d.color.IsSet() &&
               !(d.thick > 0) && d.offset == 0 && d.shift == 0 && !ts.underline && !ts.strike &&
               ts.maxLines == 0;
  }
  return *tcache[id].l;
}

float engine::textHeight(nodeID id, float width) { return sane(shape(id, width).Height); }

float engine::layoutHeight(nodeID id, const text::Layout& l) {
  if (l.Lines.size() > 0) return l.Height;
  const textStyle t = textStyleOf(id);
  const text::metrics m = systemOf(*this).Metrics(t.ts);
  return m.lineHeight;
}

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

void engine::setText(nodeID id, const std::string& t) {
  if (n(id).flags & kRetired) return;
  if (texts[id] == t && !(nodes[id].dirty & kDirtyText) && tcache[id].ok) return;
  texts[id] = t;
  tcache[id].ok = false;
  mark(id, kDirtyLayout | kDirtyText | kDirtyPaint | kDirtyAccess);
}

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
  r = std::max(r, 0.0f);
  return {r, r};
}

}  // namespace vesk::ui
