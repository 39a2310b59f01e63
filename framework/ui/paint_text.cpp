// Text into scene operations: a text node's text, glyph runs with their colour,
// luminance class and sub-pixel mode, whole-line backgrounds, the two effect
// hooks, and underline and strike-through lines (plain, wavy and dotted).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/internal/text/system.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/engine.h"
#include "framework/ui/motion_content.h"
#include "framework/ui/motion_state.h"

namespace vesk::ui {

// Both hooks are tested before each call in glyphEffects, so while one is empty its effect is
// skipped and the text still paints.
glyphEffectHook paintTextShadows;
glyphEffectHook paintTextStrokes;

namespace {

// Glyph positions beyond this are nonsense from outside (a text position of
// 1e30, say); such text paints nothing.
bool usable(float v) { return std::isfinite(v) && std::fabs(v) < 1e15f; }

}  // namespace

// Sorts a colour into one of four luminance classes, 0 to 3. Black gives 0.5, cut to 0; a linear
// luminance of 0.216 gives 1.364, cut to 1; white gives 4.5, capped to 3. Alpha plays no part.
uint8_t textShade(const style::Color& c) {
  const auto& lin = text::LinearSRGB;
  const float L = 0.2126f * lin[c.R] + 0.7152f * lin[c.G] + 0.0722f * lin[c.B];
  return static_cast<uint8_t>(std::min(4 * L + 0.5f, 3.0f));
}

// The negated test also turns a NaN opacity into 0, and the cap at 1 keeps the cast in range. A of
// 128 at opacity 0.5 gives 64.5, cut to 64; a very faint colour can still come out as 0.
uint8_t textAlpha(uint8_t A, float opacity) {
  const float a = A / 255.0f * opacity;
  if (!(a > 0)) return 0;
  if (a >= 1) return 255;
  return static_cast<uint8_t>(255 * a + 0.5f);
}

namespace {

// True when nothing beyond colour, underline and strike needs painting. The last two are left out
// because paintText draws them itself on the plain path. A new style field with a visible effect
// has to be tested here, or plain text will silently drop it.
bool plainStyle(const textStyle& ts) {
  const style::TextShadow zs{};
  const style::TextStroke zk{};
  const bool noShadow = ts.shadow.x == zs.x && ts.shadow.y == zs.y && ts.shadow.blur == zs.blur &&
                        !ts.shadow.color.IsSet() && ts.shadow.color.A == 0;
  const bool noStroke = ts.stroke.width == zk.width && !ts.stroke.color.IsSet() && ts.stroke.color.A == 0;
  const lineDeco& d = ts.lines;
  return !ts.background.IsSet() && noShadow && noStroke && !d.wavy && !d.dotted &&
         !d.color.IsSet() && !(d.thick > 0) && d.offset == 0 && d.shift == 0;
}

}  // namespace

void Painter::text(nodeID nid, float x, float y) {
  engine& E = *e;
  const cstyle& S = E.style(nid);
  const edges4 ed = edges(S);
  const float cw = std::max(E.nodes[nid].w - ed.l - ed.r, 0.0f);
  const text::Layout& l = E.shape(nid, cw);
  const textCache& tc = E.tcache[nid];
  // This short path skips the style lookup, the clip and the content and widget painters, so it
  // needs a cache entry of the current style generation and a node with no ext, in an engine with
  // neither theming nor motion under way.
  if (tc.ok && tc.tsGen == E.textStyleGen && tc.plain && !E.themed && !E.motion && !E.ext[nid]) {
    glyphs(&l, nullptr, x, y, tc.color);
    return;
  }
  // Puts the painter's previous text style back on every way out, including the early return for a
  // zero-width box.
  struct restore {
    Painter* p;
    textStyle saved;
    ~restore() { p->ts = std::move(saved); }
  } back{this, ts};
  ts = E.textStyleOf(nid);
  // The clip bounds the text sideways only; its vertical span is a million units each way. The
  // 0.001 slack keeps rounding in the measured width from adding a clip to text that fits.
  if (ts.maxLines > 0 && !ts.noWrap && l.Width > cw + 0.001f) {
    if (cw <= 0) return;
    Clip(x, -1000000, cw, 2000000, 0, [&] { paintText(nid, l, ts, x, y); });
  } else {
    paintText(nid, l, ts, x, y);
  }
}

void Painter::paintText(nodeID nid, const text::Layout& l, const textStyle& st, float x, float y) {
  engine& E = *e;
  if (nodeExt* X = E.ext[nid].get(); X && X->content && (E.nodes[nid].flags & kAnimating) && X->motion) {
    if (const track* k = X->motion->tracks[kSlotFade]) {
      // The shared pointer keeps the content alive through its own paint call, even if that call
      // replaces it on the node. A false result falls through to the ordinary painting below.
      const std::shared_ptr<contentNode> keep = X->content;
      if (keep->paintText(*this, nid, static_cast<float>(k->value[0]), l, x, y, st)) return;
    }
  }
  if (nodeExt* X = E.ext[nid].get(); X && X->widget) {
    // A widget that paints text takes over completely: background, effects and line decorations
    // are not added here.
    if (auto* tp = dynamic_cast<textPainter*>(X->widget.get())) {
      tp->paintText(*this, l, st, x, y);
      return;
    }
  }
  // With no lineDeco passed, decorateAs uses the default thickness and offset and the text's own
  // colour.
  if (plainStyle(st)) {
    glyphs(&l, nullptr, x, y, st.color);
    if (st.underline || st.strike) {
      decorateAs(&l, 0, static_cast<int64_t>(l.Runes.size()), st.underline, st.strike, nullptr, x,
                 y, st.color);
    }
    return;
  }
  styledText(l, st, x, y);
}

// The order is the stacking order: background, shadows and strokes, glyphs, then lines on top.
void Painter::styledText(const text::Layout& l, const textStyle& st, float x, float y) {
  if (st.background.IsSet()) textBackground(l, x, y, st.background);
  glyphLook look;
  look.ts = &st;
  glyphEffects(l, look, false, false, x, y);
  glyphs(&l, nullptr, x, y, st.color);
  decorateAs(&l, 0, static_cast<int64_t>(l.Runes.size()), st.underline, st.strike, &st.lines, x,
             y, st.color);
}

void Painter::textBackground(const text::Layout& l, float x, float y, style::Color c) {
  for (size_t i = 0; i < l.Lines.size(); i++) {
    const text::Line& ln = l.Lines[i];
    if (ln.Width > 0) Fill(x + ln.X, y + ln.Y, ln.Width, ln.Height, 0, c);
  }
}

// The force flags run a hook even if the style has no such effect, or if look.ts is null.
void Painter::glyphEffects(const text::Layout& l, const glyphLook& look, bool forceShadows,
                           bool forceStrokes, float x, float y) {
  const textStyle* st = look.ts;
  const bool shadows = forceShadows || (st && resolve(st->shadow.color).A != 0);
  if (shadows && paintTextShadows) paintTextShadows(*this, l, look, x, y);
  const bool strokes =
      forceStrokes || (st && st->stroke.width > 0 && resolve(st->stroke.color).A != 0);
  if (strokes && paintTextStrokes) paintTextStrokes(*this, l, look, x, y);
}

void Painter::glyphs(const text::Layout* l, const glyphColorFn* fn, float x, float y,
                     style::Color c) {
  if (!l) return;
  if (!usable(x) || !usable(y)) return;
  const style::Color rc = resolve(c);
  // A transparent base colour ends the work only without a callback, since the callback may give
  // single glyphs a visible colour.
  if (rc.A == 0 && !fn) return;
  glyphSpace gs = glyphSpaceOf(l, x, y);
  text::System& sys = textSys();
  const uint8_t shade = textShade(rc);
  const uint8_t alpha = textAlpha(rc.A, opacity);
  const uint16_t wid = wide(rc);
  const bool lcd = opaque && (!xf.Set || xf.Equal(pin));
  const bool hinted = gs.factor == 1;
  if (l->Lines.size() > 0) gs.settle(sys, (l->Lines[0].Baseline + y) * gs.scale + gs.offY);
  const int32_t first = static_cast<int32_t>(s->Glyphs.size());
  const float top = clip.Y, bottom = clip.Y + clip.H;
  if (!fn) {
    if (alpha != 0) {
      // Red sits in the lowest byte and alpha in the highest: opaque red packs to 0xFF0000FF.
      const uint32_t packed = uint32_t{rc.R} | uint32_t{rc.G} << 8 | uint32_t{rc.B} << 16 |
                              uint32_t{alpha} << 24;
      culls += sys.AppendGlyphs(s->Glyphs, *l, shade, lcd, hinted, wid, x, y, gs.scale, gs.offX,
                                gs.offY, top, bottom, packed, clip.X, clip.X + clip.W);
    }
  } else {
    for (size_t li = 0; li < l->Lines.size(); li++) {
      const text::Line& ln = l->Lines[li];
      // Only lines wholly above or below the clip are dropped; one that touches its edge is kept.
      if (ln.Y + y > bottom || ln.Y + ln.Height + y < top) {
        culls++;
        continue;
      }
      const float base = sys.Baseline((y + ln.Baseline) * gs.scale + gs.offY);
      for (const text::Glyph& g : ln.Glyphs) {
        if (g.Object) continue;
        const float dx = (g.X + x) * gs.scale + gs.offX;
        auto [use, gc] = (*fn)(g.Cluster, g, gs.scale, dx, base);
        uint8_t sh = shade, a = alpha;
        uint16_t gw = wid;
        scene::Color col{rc.R, rc.G, rc.B, alpha};
        // When the callback declines, the glyph keeps the text's colour, shade and alpha set just
        // above.
        if (use) {
          const style::Color r2 = resolve(gc);
          sh = textShade(r2);
          a = textAlpha(r2.A, opacity);
          gw = wide(r2);
          col = {r2.R, r2.G, r2.B, a};
        }
        if (a == 0) continue;
        std::shared_ptr<text::Font> font;
        // The glyph holds a bare font pointer, while the glyph lookup takes a shared one, so the
        // owner is found in the layout's list. A glyph whose font is not listed is not drawn.
        for (const auto& f : l->fonts) {
          if (f.get() == g.Font) {
            font = f;
            break;
          }
        }
        if (!font) continue;
        const text::GlyphImage im = sys.glyph(font, g.ID, sh, lcd, hinted, 0, 0, {}, gs.scale, dx);
        if (!im.OK) continue;
        const float gb = g.Y != ln.Baseline ? sys.Baseline((g.Y + y) * gs.scale + gs.offY) : base;
        scene::Glyph q;
        // The quad starts on a whole pixel, while the lookup above received the unrounded dx: a dx
        // of 10.75 with Left 1 puts it at 11.
        q.X = std::floor(dx) + im.Left;
        q.Y = gb + im.Top;
        q.W = im.W;
        q.H = im.H;
        q.U = im.X;
        q.V = im.Y;
        q.UW = im.W;
        q.VH = im.H;
        q.Color = col;
        q.Wide = gw;
        q.Colored = im.Colored;
        q.Subpixel = im.Subpixel;
        q.Thin = im.Thin;
        s->Glyphs.push_back(q);
      }
    }
  }
  const int32_t end = static_cast<int32_t>(s->Glyphs.size());
  // The op covers the glyphs from first up to end, so nothing else may append to the scene's glyph
  // list in between. An empty range adds no op.
  if (end > first) gs.op(*this, first, end);
}

// Draws lines under or through the runes from up to, but not including, to, one layout line at a
// time. A null d means default looks.
void Painter::decorateAs(const text::Layout* l, int64_t from, int64_t to, bool underline,
                         bool strike, const lineDeco* d, float x, float y, style::Color c) {
  if (!l || (!underline && !strike) || from >= to) return;
  if (!usable(x) || !usable(y)) return;
  const float size = l->Params.Style.Size > 0 ? l->Params.Style.Size : 14;
  // Thickness is rounded in device pixels, at least one, then turned back into layout units: size
  // 14 at scale 1.5 gives 2 pixels, or 1.33 units.
  float m = std::max(1.0f, std::round(size / 14 * scale)) / scale;
  float off = std::max(1.0f, 0.09f * size);
  bool wavy = false, dotted = false;
  if (d) {
    if (d->color.IsSet()) c = d->color;
    if (d->thick > 0) m = std::max(1.0f, std::round(d->thick * scale)) / scale;
    if (d->offset != 0) off = d->offset;
    wavy = d->wavy;
    dotted = d->dotted;
  }
  const style::Color rc = resolve(c);
  std::vector<text::Rect> rects;
  for (size_t li = 0; li < l->Lines.size(); li++) {
    const text::Line& ln = l->Lines[li];
    const int64_t a = std::max(from, ln.Start), b = std::min(to, ln.End);
    if (a >= b) continue;
    const float A = ln.Baseline + y;
    // Both lines snap to the pixel grid of scale. With baseline 20, size 14 and scale 1, the
    // underline starts at 21.26, rounded to 21; the strike centres on 16.08, rounded to 16, and
    // starts at 15.5.
    const float U = std::round((A + off) * scale) / scale;
    const float St = std::round((A - 0.28f * size) * scale) / scale - m / 2;
    rects.clear();
    rects = l->AppendSelection(std::move(rects), a, b, false);
    for (const text::Rect& r : rects) {
      // Skips rectangles that do not overlap this line vertically, which would otherwise be drawn
      // at this line's height.
      if (!(r.Y < ln.Y + ln.Height && r.Y + r.H > ln.Y)) continue;
      const float rx = x + r.X;
      if (underline) {
        if (wavy) {
          // wave and dots take device pixels and a resolved colour, whereas Fill takes layout
          // units and the unresolved one. Wavy wins over dotted, and the strike is always a plain
          // bar.
          wave(rx * scale, (rx + r.W) * scale, (U + m / 2) * scale, m * scale, rc);
        } else if (dotted) {
          dots(rx * scale, (rx + r.W) * scale, (U + m) * scale, m * scale, rc);
        } else {
          Fill(rx, U, r.W, m, 0, c);
        }
      }
      if (strike) Fill(rx, St, r.W, m, 0, c);
    }
  }
}

// Draws a sine of period 6t and amplitude 0.75t as thin vertical slices. Its centre line runs
// between c and c + 1.5t, so it hangs below c; for t of 2 that is a 12-pixel period and 3 pixels
// of travel.
void Painter::wave(float x0, float x1, float c, float t, style::Color color) {
  if (!usable(x0) || !usable(x1) || !usable(c) || !usable(t) || !(t > 0)) return;
  const float a = 0.75f * t;
  const float k = 2 * std::numbers::pi_v<float> / (6 * t);
  const uint16_t wid = wide(color);
  const scene::Color col{color.R, color.G, color.B, color.A};
  // One slice per device pixel. Counted in whole steps: far from the origin a
  // float plus one is the same float, and no real line is 100,000 pixels long.
  const double p0 = std::floor(static_cast<double>(x0));
  const double span = std::ceil(static_cast<double>(x1) - p0);
  const int64_t n = span > 0 ? static_cast<int64_t>(std::min(span, 1e5)) : 0;
  for (int64_t i = 0; i < n; i++) {
    const float p = static_cast<float>(p0 + static_cast<double>(i));
    // The end slices are trimmed to the line: 10.25 to 12.5 gives slices of 0.75, 1 and 0.5
    // pixels.
    const float s0 = std::max(p, x0), s1 = std::min(p + 1, x1);
    if (!(s1 > s0)) continue;
    const float mid = (s0 + s1) / 2;
    const float th = k * (mid - x0);
    const float cy = c + a - a * std::sin(th);
    // Slices are cut vertically, so their height grows with the slope to keep the stroke evenly
    // thick; at the steepest point the factor is about 1.27.
    const float hh = (t / 2) * std::sqrt(1 + (a * k * std::cos(th)) * (a * k * std::cos(th)));
    scene::Op op;
    op.Kind = scene::kOpFill;
    op.Rect = {s0, cy - hh, s1 - s0, 2 * hh};
    op.Color = col;
    op.Wide = wid;
    add(op);
  }
}

void Painter::dots(float x0, float x1, float b, float sz, style::Color color) {
  if (!usable(x0) || !usable(x1) || !usable(b) || !usable(sz)) return;
  const float d = std::max(1.0f, std::round(sz));
  // Dots are whole-pixel squares at least two sides apart, start to start, and never closer than 3
  // layout units: at scale 1, d of 1 steps by 3 and d of 2 by 4.
  const float step = std::max(3 * scale, 2 * d);
  if (!(step > 0)) return;
  const uint16_t wid = wide(color);
  const scene::Color col{color.R, color.G, color.B, color.A};
  const double count = std::ceil((static_cast<double>(x1) - x0) / step);
  const int64_t n = count > 0 ? static_cast<int64_t>(std::min(count, 1e5)) : 0;
  for (int64_t i = 0; i < n; i++) {
    const float px = static_cast<float>(x0 + static_cast<double>(i) * step);
    // Only a dot's left edge is tested, so the last one may reach past x1. From 0 to 10 with step
    // 3, dots start at 0, 3, 6 and 9.
    if (!(px < x1)) break;
    scene::Op op;
    op.Kind = scene::kOpFill;
    op.Rect = {px, b - d, d, d};
    op.Color = col;
    op.Wide = wid;
    add(op);
  }
}

// Shapes a string outside the node tree with one style attribute, taking font and size from the
// theme where the style leaves them unset. Returns null without an engine.
std::shared_ptr<const text::Layout> ShapeText(const Context& c, const std::string& str,
                                              const styleattr::Attr& a, float width) {
  engine* e = c.e;
  if (!e) return nullptr;
  const cstyle& S = e->styles.get(styleID(e->styles, std::span<const styleattr::Attr>(&a, 1)));
  text::Params p;
  p.Text = str;
  p.Style.Family = S.Font && *S.Font ? S.Font : (e->theme ? e->theme->Font : "");
  p.Style.Size = S.FontSize != 0 ? S.FontSize : (e->theme ? e->theme->FontSize : 0);
  p.Style.Weight = static_cast<int64_t>(S.FontWeight);
  p.Style.Italic = S.Italic;
  // A fixed height is passed as a multiple of the font size, 24 over 16 giving 1.5, so it needs a
  // size above zero; otherwise the relative line height applies.
  if (S.FixedLineHeight > 0 && p.Style.Size > 0) {
    p.Style.LineHeight = S.FixedLineHeight / p.Style.Size;
    p.Style.ExactLineHeight = true;
  } else {
    p.Style.LineHeight = S.LineHeight;
  }
  p.Style.LetterSpacing = S.LetterSpacing;
  if (S.FontFeatures) p.Style.Features = S.FontFeatures;
  p.Width = width;
  p.MaxLines = S.SingleLine ? 1 : S.MaxLines;
  p.NoWrap = S.NoWrap;
  if (S.Ellipsis) p.Ellipsis = S.Ellipsis;
  return e->textSys().LayoutFrom(nullptr, p);
}

}  // namespace vesk::ui
