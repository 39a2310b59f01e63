// Text nodes: their string, the resolved text style, the layout request, and
// the per-node shape cache with the measurements layout asks of text. Shaping
// is the most expensive step of a frame, so every entry point first tries to
// answer from what the node already holds.
#include "framework/ui/text_node.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/cstyle.h"
#include "framework/ui/engine.h"
#include "framework/ui/richtext.h"
#include "framework/ui/motion_content.h"

namespace vesk::ui {

namespace {

// Style units of the text properties (95 to 127).
constexpr int kUItalic = 98, kUTextColor = 100, kULetterSpacing = 102, kUNoWrap = 104,
              kUUnderline = 106, kUStrike = 107, kUWavy = 109, kUDotted = 110, kUTabSize = 119,
              kUBreakAll = 122;
// Units 95 to 127 are bits 31 to 63 of the second mask word.
constexpr uint64_t kTextMask = ~uint64_t{0} << 31;
// Units 109-113, 115-119, 122 and 124-127.
constexpr uint64_t kDecoMask = (uint64_t{0x1F} << (109 - 64)) | (uint64_t{0x1F} << (115 - 64)) |
                               (uint64_t{1} << (122 - 64)) | (uint64_t{0xF} << (124 - 64));

bool strokeSet(const style::TextStroke& s) { return s.width != 0 || s.color.IsSet(); }
bool shadowSet(const style::TextShadow& s) { return s.x != 0 || s.y != 0 || s.blur != 0 || s.color.IsSet(); }

// Whether a line of |l| starts at its left edge whatever the width.
bool anchoredLeft(const text::Layout& l, const text::Line& ln) {
  // This is the text engine's alignment value, which textParams has already mapped from the
  // style's own numbers.
  const text::Align a = l.Params.Align;
  return (a == text::kAlignStart && !ln.RTL) || (a == 2 && ln.RTL) || a == 3;
}

// Whether the cached layout also answers for width |w|. It may say no for a layout that would have
// served, which costs a new layout but does not give a wrong one.
bool fits(const textCache& tc, float w) {
  if (!tc.ok || !tc.l) return false;
  const text::Layout& l = *tc.l;
  if (w == tc.width) return true;
  auto allLeft = [&] {
    for (const text::Line& ln : l.Lines) {
      if (!anchoredLeft(l, ln)) return false;
    }
    return true;
  };
  const float req = l.Params.Width;
  // Lines that neither wrap nor get cut, all starting at the left, stay right for any greater
  // width: laid 80 wide, they serve 80 and 200 but not 79.
  if (l.Params.NoWrap && l.Params.MaxLines <= 0 && (req <= 0 || req > l.Width) && allLeft()) {
    // A width above the laid width cannot change a line that never wraps.
    if (w >= l.Width) return true;
  }
  // A single uncut line gains nothing from more room, even if it could wrap. Centred or
  // right-aligned lines are excluded because their place depends on the width.
  if (w >= l.Width && !l.Truncated && l.Lines.size() <= 1 && allLeft()) return true;
  return false;
}

float requestWidth(float w) {
  // A request of 0 means no width limit. A real width of 0 or less is therefore raised to 0.01, or
  // it would be taken for unlimited.
  if (!(w < kUnbounded)) return 0;  // NaN too
  return std::max(w, 0.01f);
}

// Width, wrapping and alignment are left out: a match means the old layout can serve as the start
// for a new one, not that it can be used as it is.
bool sameTextKey(const text::Layout* l, const text::Params& p) {
  return l && l->Params.Text == p.Text && l->Params.Style == p.Style && l->Params.Spans == p.Spans &&
         l->Params.RTL == p.RTL;
}

bool plainStyle(const textStyle& ts) {
  const lineDeco& d = ts.lines;
  return !ts.background.IsSet() && !shadowSet(ts.shadow) && !strokeSet(ts.stroke) && !d.wavy && !d.dotted &&
         !d.color.IsSet() && !(d.thick > 0) && d.offset == 0 && d.shift == 0 && !ts.underline && !ts.strike &&
         ts.maxLines == 0;
}

bool openingMark(int32_t c) { return c == '"' || c == '\'' || c == '(' || c == '[' || c == '{'; }
bool closingMark(int32_t c) {
  return c == '!' || c == '"' || c == '\'' || c == ')' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?' ||
         c == ']' || c == '}';
}
// The apostrophe counts, so "don't" is a plain word. A hyphen does not, so text with "well-known"
// falls back to a full layout.
bool wordChar(int32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'';
}

}  // namespace

// The widest word of a one-line plain ASCII layout, measured on its glyphs;
// nothing when the text is not that simple.
std::optional<float> widestPlainASCII(const text::Layout& l) {
  if (l.Lines.size() != 1) return std::nullopt;
  const text::Line& ln = l.Lines[0];
  const size_t n = l.Runes.size();
  // The glyphs are indexed by character below, so a ligature, one glyph for two letters, rules
  // this shortcut out.
  if (ln.Glyphs.size() != n || n == 0) return std::nullopt;
  const auto& r = l.Runes;
  if (r[0] == ' ') return std::nullopt;
  float best = 0;
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    while (i < n && r[i] != ' ') {
      if (r[i] < 32 || r[i] > 126 || ln.Glyphs[i].Cluster != static_cast<int64_t>(i)) return std::nullopt;
      i++;
    }
    const size_t end = i;  // exclusive
    if (end == start) return std::nullopt;  // two spaces in a row
    // Marks are trimmed just to test the word inside. In "(yes)," the test sees "yes", but the
    // width below still runs from the bracket to the comma.
    size_t a = start, b = end;
    while (a < b && openingMark(r[a])) a++;
    while (b > a && closingMark(r[b - 1])) b--;
    if (a == b) return std::nullopt;
    for (size_t k = a; k < b; k++) {
      if (!wordChar(r[k])) return std::nullopt;
    }
    const text::Glyph& first = ln.Glyphs[start];
    const text::Glyph& last = ln.Glyphs[end - 1];
    // With the first glyph at 12 and the last at 30 with an advance of 6, the word is 36 - 12 = 24
    // wide.
    best = std::max(best, last.X + last.Advance - first.X);
    if (i < n) {
      if (ln.Glyphs[i].Cluster != static_cast<int64_t>(i)) return std::nullopt;
      i++;  // the space
      if (i == n) break;  // a trailing space is allowed
    }
  }
  return best;
}

// Walks from the node up to the root and lets the nearest element that sets a property win. What
// no element sets comes from the theme at the end.
textStyle engine::textStyleOf(nodeID id) {
  textStyle t;
  // One flag per property records that it was found. The value cannot tell: italic set to false on
  // a child must still stop an italic parent.
  bool family = false, size = false, weight = false, italic = false, color = false, lh = false, ls = false,
       align = false, under = false, strike = false, noWrap = false, waves = false, features = false,
       tabs = false, brk = false;
  float fixed = 0, tabSize = 0;
  std::string lang;
  for (nodeID a = id; a && a < nodes.size(); a = nodes[a].parent) {
    // Read before the style check, so an element that has a language but no style still passes it
    // on.
    if (lang.empty() && ext[a]) lang = ext[a]->lang;
    if (!nodes[a].rstyle) continue;
    const cstyle& s = style(a);
    if (!(s.set[1] & kTextMask) && !s.IsSet(kUTextColor)) continue;
    if (!family && s.Font && *s.Font) family = true, t.ts.Family = s.Font;
    if (!size && s.FontSize != 0) size = true, t.ts.Size = s.FontSize;
    if (!weight && static_cast<int64_t>(s.FontWeight) != 0) {
      weight = true, t.ts.Weight = static_cast<int64_t>(s.FontWeight);
    }
    if (!italic && s.IsSet(kUItalic)) italic = true, t.ts.Italic = s.Italic;
    // The shown colour: a text-colour transition paints its current value.
    if (!color && s.IsSet(kUTextColor)) color = true, t.color = shownStyle(a).TextColor;
    // Ratio and fixed height are taken together from one element, so a child's ratio of 1.5 is not
    // overridden by a fixed height further up.
    if (!lh && (s.LineHeight != 0 || s.FixedLineHeight != 0)) {
      lh = true, t.ts.LineHeight = s.LineHeight, fixed = s.FixedLineHeight;
    }
    if (!ls && s.IsSet(kULetterSpacing)) ls = true, t.ts.LetterSpacing = s.LetterSpacing;
    if (!align && static_cast<uint8_t>(s.TextAlign) != 0) align = true, t.align = static_cast<uint8_t>(s.TextAlign);
    if (!under && s.IsSet(kUUnderline)) under = true, t.underline = s.Underline;
    if (!strike && s.IsSet(kUStrike)) strike = true, t.strike = s.Strikethrough;
    if (!noWrap && s.IsSet(kUNoWrap)) noWrap = true, t.noWrap = s.NoWrap;
    // Line limits, balancing and the ellipsis come from the node itself and are not inherited.
    if (a == id) {
      if (s.SingleLine) {
        t.maxLines = 1;
        t.single = true;
        // An inherited NoWrap no longer applies to a single line of its own.
        if (!noWrap) noWrap = true, t.noWrap = false;
      } else if (s.MaxLines != 0) {
        t.maxLines = s.MaxLines;
      }
      t.balance = s.Balance;
      t.pretty = s.Pretty;
      t.ellipsis = s.Ellipsis ? s.Ellipsis : "";
    }
    if (s.set[1] & kDecoMask) {
      if (!waves && (s.IsSet(kUWavy) || s.IsSet(kUDotted))) {
        waves = true, t.lines.wavy = s.WavyUnderline, t.lines.dotted = s.DottedUnderline;
      }
      // These properties have no flag; an unset or zero value means "keep looking". A thickness of
      // 0 on a child therefore lets the parent's through.
      if (!t.lines.color.IsSet()) t.lines.color = s.DecorationColor;
      if (t.lines.thick == 0) t.lines.thick = s.DecorationThickness;
      if (t.lines.offset == 0) t.lines.offset = s.UnderlineOffset;
      if (!t.background.IsSet()) t.background = s.TextBackground;
      if (!strokeSet(t.stroke)) t.stroke = s.TextStroke;
      if (!shadowSet(t.shadow)) t.shadow = s.TextShadow;
      if (!t.selection.IsSet()) t.selection = s.SelectionColor;
      if (!t.caret.IsSet()) t.caret = s.CaretColor;
      if (!t.placeholder.IsSet()) t.placeholder = s.PlaceholderColor;
      if (t.caretW == 0) t.caretW = s.CaretWidth;
      // A wavy or dotted line turns underlining on by itself, unless this element or a nearer one
      // has already decided about underlining.
      if (!under && (s.WavyUnderline || s.DottedUnderline)) under = true, t.underline = true;
      if (!features && s.FontFeatures && *s.FontFeatures) features = true, t.ts.Features = s.FontFeatures;
      if (!tabs && s.IsSet(kUTabSize)) tabs = true, tabSize = s.TabSize;
      if (!brk && s.IsSet(kUBreakAll)) brk = true, t.breakAll = s.BreakAll;
    }
  }
  // Family and size fall back separately, first to the theme that applies to the node and then to
  // the engine's.
  if (t.ts.Family.empty() || t.ts.Size == 0) {
    std::shared_ptr<const Theme> th = themeOf(id);
    if (!th) th = theme;
    if (th) {
      if (t.ts.Family.empty()) t.ts.Family = th->Font;
      if (t.ts.Size == 0) t.ts.Size = th->FontSize;
    }
  }
  // Text with no colour set gets the token of the text role instead of a fixed colour.
  if (!color) {
    t.color = style::Color{};
    t.color.token = kRoleText;
    t.color.set = true;
    t.color.A = 255;
  }
  // A fixed height becomes a ratio: 24 at font size 16 gives 1.5. It has to come after the theme
  // fallback, which may still supply the size.
  if (fixed > 0) {
    // A size of 0 or less is laid at the text engine's own size; dividing by
    // the raw size would make every height infinite.
    t.ts.LineHeight = fixed / t.ts.FontSize();
    t.ts.ExactLineHeight = true;
  } else {
    t.ts.ExactLineHeight = false;
  }
  t.lineH = t.ts.LineHeight;
  t.ts.Lang = lang;
  t.ts.TabSize = tabSize;
  // The text system is told about tab sizes once, when the first text needs them.
  if (tabSize > 0 && !tabsUsed) {
    tabsUsed = true;
    textSys().UseTabSize();
  }
  return t;
}

void engine::paintFields(nodeID id, textStyle& t) { t = textStyleOf(id); }

bool engine::breakAll(bool flag) {
  if (flag) breakAllUsed = true;  // no process-wide break-all hook is registered here
  return flag;
}

text::Params engine::textParams(nodeID id, float width) {
  const textStyle t = textStyleOf(id);
  text::Params p;
  p.Text = texts[id];
  p.Style = t.ts;
  p.Width = requestWidth(width);
  p.NoWrap = t.noWrap;
  p.MaxLines = t.maxLines;
  p.Balance = t.balance;
  p.Pretty = t.pretty;
  p.Ellipsis = t.ellipsis;
  p.BreakAll = breakAll(t.breakAll);
  bool right = rtl;
  if (const nodeExt* E = ext[id].get()) {
    // |textCut| is a set of bits: 1 cuts in the middle, 2 at the start, and 4 keeps spaces.
    p.TruncateMiddle = E->textCut & 1;
    p.TruncateStart = E->textCut & 2;
    p.KeepSpaces = E->textCut & 4;
  }
  // The nearest element with a direction of its own overrides the engine's default, and 2 means
  // right to left. The walk is skipped while |dirs| is unset.
  if (dirs) {
    for (nodeID a = id; a; a = nodes[a].parent) {
      if (const nodeExt* E = ext[a].get(); E && E->dir) {
        right = E->dir == 2;
        break;
      }
    }
  }
  p.RTL = right;
  if (const textNode* rich = richOf(*this, id)) p.Spans = rich->spanParams();
  // Style value 2 maps the same way in both directions. Value 3 gives 2 for left-to-right text and
  // 3 for right-to-left, and the rest give 0 or 4.
  switch (t.align) {
    case 2:
      p.Align = 1;
      break;
    case 3:
      p.Align = right ? 3 : 2;
      break;
    default:
      p.Align = right ? 4 : 0;
      break;
  }
  if (t.pretty && !prettyUsed) {
    prettyUsed = true;
    textSys().UsePretty();
  }
  return p;
}

// Tries the cached layout first, then a new layout with the cached parameters, then the full route
// through textParams. The result refers to the node's cache entry, so shaping the node again may
// change or replace it.
const text::Layout& engine::shape(nodeID id, float width) {
  {
    textCache& tc = tcache[id];
    if (fits(tc, width)) return *tc.l;
    const bool eligible = !themed && !motion && !ext[id] && !nodes[id].first;
    // A label whose text changes keeps its own layout and lays it out again.
    if (tc.l && tc.owned && tc.tsGen == textStyleGen && tc.tsGen != 0 && eligible) {
      text::Layout& own = const_cast<text::Layout&>(*tc.l);
      // Takes over the old parameters and swaps in text and width. That holds because the style
      // generation has not moved, and it saves the walk up the tree.
      text::Params p = own.Params;
      p.Text = texts[id];
      p.Width = requestWidth(width);
      textSys().LayoutInto(own, p);
      stats.Shaped++;
      tcache[id].width = width;
      tcache[id].ok = true;
      return *tcache[id].l;
    }
  }
  const text::Params p = textParams(id, width);
  const textStyle ts = textStyleOf(id);
  const bool eligible = !themed && !motion && !ext[id] && !nodes[id].first;
  // Generation 0 marks a node whose style can depend on more than the global generation; the
  // shortcut above refuses it.
  const uint32_t gen = eligible ? textStyleGen : 0;
  const bool plain = eligible && plainStyle(ts);
  const bool ownable = !nodes[id].first;  // no content-motion state exists here
  textCache& tc = tcache[id];
  const text::Layout* old = tc.l.get();
  const bool same = sameTextKey(old, p);
  const bool wraps = !p.NoWrap;
  // The node gets a layout of its own once its text has changed or the same wrapping text is asked
  // for at another width. On the first layout |old| is null, so the shared route below runs.
  const bool own = ownable && old &&
                   (tc.owned || old->Params.Text != p.Text ||
                    (same && old->Params.Width != p.Width && p.Width > 0 && wraps));
  if (own) {
    std::shared_ptr<text::Layout> mine;
    // Laid out again in place only while no one else holds it: a content
    // change keeps the old layout to fade or morph out of, and a matched
    // geometry snapshot knows a text by its layout.
    if (tc.owned && tc.l.use_count() == 1) {
      mine = std::const_pointer_cast<text::Layout>(tc.l);
    } else {
      mine = std::make_shared<text::Layout>();
    }
    textSys().LayoutInto(*mine, p);
    stats.Shaped++;
    textCache& t2 = tcache[id];
    t2.l = std::move(mine);
    t2.width = width;
    t2.tsGen = gen;
    t2.color = ts.color;
    t2.ok = true;
    t2.owned = true;
    t2.plain = plain;
    return *t2.l;
  }
  // The old layout is offered as a start when text and style match. An owned one is not, because
  // this function changes owned layouts in place.
  std::shared_ptr<const text::Layout> l = textSys().LayoutFrom(!tc.owned && same ? old : nullptr, p);
  stats.Shaped++;
  textCache& t2 = tcache[id];
  // If no layout comes back, an earlier shared one stays, or an empty one is put in, so the return
  // below has something to refer to.
  if (l) {
    t2.l = std::move(l);
  } else if (!t2.l || t2.owned) {
    t2.l = std::make_shared<text::Layout>();
  }
  t2.width = width;
  t2.tsGen = gen;
  t2.color = ts.color;
  t2.ok = true;
  t2.owned = false;
  t2.plain = plain;
  return *t2.l;
}

float engine::layoutHeight(nodeID id, const text::Layout& l) {
  // Empty text has no lines but still takes the height of one line in its font.
  if (!l.Lines.empty()) return sane(l.Height);
  const textStyle t = textStyleOf(id);
  return sane(textSys().Metrics(t.ts).lineHeight);
}

float engine::textHeight(nodeID id, float width) {
  const textCache& tc = tcache[id];
  if (fits(tc, width)) return layoutHeight(id, *tc.l);
  if (tc.l && width < kUnbounded) {
    const text::Params p = textParams(id, width);
    const textCache& t2 = tcache[id];
    if (t2.l && sameTextKey(t2.l.get(), p)) {
      // Measures from the shaped text without replacing the cached layout. If no height can be
      // given this way, the text is shaped in full below.
      if (auto h = textSys().MeasureHeight(t2.l.get(), p)) return sane(*h);
    }
  }
  return layoutHeight(id, shape(id, width));
}

float engine::textWidest(nodeID id) {
  // At a width of 0.01 the text breaks wherever it may, so the width of the resulting layout is
  // that of its widest word.
  text::Params p = textParams(id, 0.01f);
  // Line limits and cuts would hide some of the words, so they are cleared before the lookup and
  // the layout.
  p.MaxLines = 0;
  p.Ellipsis.clear();
  p.TruncateMiddle = false;
  p.TruncateStart = false;
  if (auto it = widest.find(id); it != widest.end()) {
    const widestWord& w = it->second;
    if (w.text == p.Text && w.spans == p.Spans && w.style == p.Style && w.breakAll == p.BreakAll) return w.w;
  }
  // Without this the tiny width would split words into letters, and the answer would be the widest
  // letter.
  p.NoBreakWords = true;
  p.Balance = false;
  p.Pretty = false;
  const textCache& tc = tcache[id];
  const text::Layout* old = tc.l.get();
  const bool same = sameTextKey(old, p);
  // The glyph shortcut needs an uncut layout made without a width limit, where the words stand on
  // one line as shaped.
  if (!p.BreakAll && !p.RTL && p.Spans.empty() && !p.KeepSpaces && same && old->Params.Width <= 0 &&
      !old->Truncated && !old->Params.KeepSpaces) {
    if (auto w = widestPlainASCII(*old)) return *w;
  }
  std::shared_ptr<const text::Layout> l = textSys().LayoutFrom(same && !tc.owned ? old : nullptr, p);
  const float w = l ? sane(l->Width) : 0;
  widest[id] = widestWord{p.Text, p.Spans, p.Style, p.BreakAll, w};
  return w;
}

// The layout itself stays, so the next shape can still start from it if text and style match.
void engine::dropText(nodeID id) { tcache[id].ok = false; }

void engine::setText(nodeID id, const std::string& t) {
  if (n(id).flags & kRetired) return;
  // Setting the same text again is free unless the node is already marked for text or its cache
  // was dropped.
  if (texts[id] == t && !(nodes[id].dirty & kDirtyText) && tcache[id].ok) return;
  if (texts[id] != t) {
    if (nodeExt* X = ext[id].get(); X && X->content) {
      // Holds a reference of its own, so the content node lives through the call even if the call
      // replaces it. The call comes before |texts| changes, while the old string is still there.
      const std::shared_ptr<contentNode> keep = X->content;
      keep->changeText(*this, id, t);
    }
  }
  texts[id] = t;
  tcache[id].ok = false;
  mark(id, kDirtyLayout | kDirtyText | kDirtyPaint | kDirtyAccess);
}

void engine::setLanguage(const std::string& tag) {
  textSys().SetLanguage(tag);
  if (localeSig) changed(localeSig);
  bumpTextStyle();
  // Clears whole entries instead of just |ok|: sameTextKey does not look at the global language,
  // so layouts shaped for the old one could be picked up again.
  for (textCache& tc : tcache) tc = textCache{};
  markAll(kDirtyLayout | kDirtyText | kDirtyPaint);
}

float engine::lineHeight() {
  text::Style s;
  if (theme) {
    s.Family = theme->Font;
    s.Size = theme->FontSize;
  }
  const float h = textSys().Metrics(s).lineHeight;
  // Rounded up to whole units, so 19.2 gives 20; a height that is not finite gives 0.
  return std::isfinite(h) ? std::ceil(h) : 0;
}

Element Text(const std::string& s) {
  Element el = add(kText, "Text");
  if (el.node()) el.eng()->setText(el.id, s);
  return el;
}

void bindText(Element el, std::function<std::string()> read) {
  if (!el.node()) return;
  reactive::Bind(std::move(read), [el](const std::string& t) {
    // The binding can run after the element was removed, so the node is checked again on each
    // change.
    if (el.node()) el.eng()->setText(el.id, t);
  });
}

}  // namespace vesk::ui
