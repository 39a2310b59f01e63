/*
 * Cross-fades, rolls or morphs a node's text, image or icon when it changes. A change call keeps
 * what is on screen (a layout, a source or a set of glyphs) and calls startContent, which runs a
 * track from 0 to 1 in the node's fade slot. The paint calls take that progress and draw the old
 * content leaving and the new arriving. changeText must run before the node's stored text and
 * layout are replaced, because it reads the old ones from the engine. A morph is paired with the
 * new layout only when first painted, since that layout does not exist yet when the change is
 * reported.
 */
#include "framework/ui/motion_content.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_morph.h"
#include "framework/ui/painter.h"
#include "framework/ui/richtext.h"
#include "framework/ui/theme.h"

namespace vesk::ui {

// Compares rune by rune from the right end, so that digits of the same place line up whatever the
// lengths. Runes without a partner stay marked as changed: from "128" to "1128" the last three
// match and only the leading 1 of the new text is changed.
void rollingDiff(std::string_view from, std::string_view to, std::vector<bool>& changedFrom,
                 std::vector<bool>& changedTo) {
  std::vector<int32_t> a, b;
  text::DecodeRunes(from, a);
  text::DecodeRunes(to, b);
  const size_t n = a.size(), m = b.size();
  changedFrom.assign(n, true);
  changedTo.assign(m, true);
  for (size_t i = 0; i < std::min(n, m); i++) {
    if (a[n - 1 - i] != b[m - 1 - i]) continue;
    changedFrom[n - 1 - i] = false;
    changedTo[m - 1 - i] = false;
  }
}

// Drops every character but digits, minus and dot before parsing, so "$1,234.50" reads as 1234.5.
// The whole remainder must parse: "1-2" stops at the minus and gives no number, as does a text
// without digits.
std::pair<bool, double> readNumber(std::string_view s) {
  std::string kept;
  for (char c : s) {
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') kept += c;
  }
  if (kept.empty()) return {false, 0};
  double v = 0;
  const char* end = kept.data() + kept.size();
  auto [p, ec] = std::from_chars(kept.data(), end, v);
  if (ec != std::errc() || p != end || !std::isfinite(v)) return {false, 0};
  return {true, v};
}

uint8_t fadedAlpha(uint8_t a, float factor) {
  const float f = a / 255.0f * factor;
  // Written as a negation so that NaN also gives 0.
  if (!(f > 0)) return 0;
  if (f >= 1) return 255;
  return static_cast<uint8_t>(std::lround(f * 255));
}

// Starts or restarts the node's content progress from 0. A change that interrupts another begins
// again here; what is still visible of the earlier one must be kept by the caller.
void startContent(engine& e, nodeID id, const Animation& a) {
  motionState& r = motionOf(e, id);
  emptySlot(r, kSlotFade);
  if (!e.trackFree) e.trackFree = std::make_shared<trackPool>();
  // The state shares ownership of the pool, so the pool lasts at least as long as the state that
  // uses one of its tracks.
  if (!r.pool) r.pool = e.trackFree;
  track* k = e.trackFree->take();
  const Time now = e.time();
  const double zero[1] = {0}, one[1] = {1};
  *k = track::make(zero, now);
  k->to(one, now, a);
  r.tracks[kSlotFade] = k;
  startMoving(e, id, r);
}

// Ends a change at once, leaving the new content alone. The kept old content is released even when
// no track runs, since it may still be held after one has ended.
void stopContent(engine& e, nodeID id) {
  if (motionState* r = motionIf(e, id); r && r->tracks[kSlotFade]) {
    emptySlot(*r, kSlotFade);
    e.markTree(id, kDirtyPaint);
  }
  if (nodeExt* X = e.ext[id].get(); X && X->content) X->content->rest();
}

void setContentTransition(engine& e, nodeID id, const ContentTransition& settings) {
  if (id >= e.nodes.size() || (e.nodes[id].flags & kRetired)) return;
  auto m = std::make_shared<contentMotion>(settings);
  // A text node is painted through its extension's content, but any other kind needs a widget that
  // can be a content source. Without one the setting is ignored. Widget and extension share the
  // same object, so both see the same running change.
  if (e.nodes[id].kind != kText) {
    const nodeExt* X = e.ext[id].get();
    auto* source = X ? dynamic_cast<contentSource*>(X->widget.get()) : nullptr;
    if (!source) return;
    source->contentTransition(m);
  }
  e.x(id).content = std::move(m);
  if (!e.motion) e.motion = &motionCode();
}

// Empty when no content change is running, which the callers also use as the test for that.
std::optional<float> contentProgress(engine& e, nodeID id) {
  if (id >= e.nodes.size() || !(e.nodes[id].flags & kAnimating)) return std::nullopt;
  const motionState* r = motionIf(e, id);
  if (!r || !r->tracks[kSlotFade]) return std::nullopt;
  return static_cast<float>(r->tracks[kSlotFade]->value[0]);
}

void contentMotion::changePicture(engine& e, nodeID id, const ImageSource& old) {
  const node& N = e.nodes[id];
  if (!N.laid || (N.flags & kLeaving) || e.instant) {
    // The new picture shows alone: a change still running would fade out the
    // picture from before it over the new one.
    stopContent(e, id);
    return;
  }
  // Until a frame has drawn a running change, its old picture is still the one
  // on screen.
  const bool unseen = contentProgress(e, id).has_value() && changedIn == e.stats.Frames;
  // Taken out before rest() clears oldSrc.
  ImageSource from = unseen ? std::move(oldSrc) : old;
  rest();
  oldSrc = std::move(from);
  changedIn = e.stats.Frames;
  // Fixed for the length of this change, so that toggling reduced motion midway does not make the
  // icons jump in size.
  still = e.reduceMotion;
  oldColor = e.textStyleOf(id).color;
  // Resolved now, so the old icon keeps the colour it had even if the theme or style changes
  // during the fade.
  if (const Theme* th = e.themeOf(id).get()) oldColor = th->resolve(oldColor);
  startContent(e, id, t.Animation);
}

namespace {

// A progress that is not finite counts as finished, so the new content shows in full.
float progressOf(float t) { return std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 1.0f; }

// Scales what |fn| paints by |k| about (cx, cy), on top of the painter's
// transform; the painter's opacity is multiplied by |alpha|. Both come back.
template <typename F>
void scaledAbout(Painter& p, float k, float cx, float cy, float alpha, F&& fn) {
  const scene::Affine saved = p.xf;
  const float opacity = p.opacity;
  struct restore {
    Painter& p;
    scene::Affine xf;
    float opacity;
    ~restore() { p.xf = xf, p.opacity = opacity; }
  } back{p, saved, opacity};
  p.opacity = opacity * alpha;
  if (k != 1) {
    // Read from right to left: move the centre to the origin, scale, move back. With k 0.5 and cx
    // 10, an x of 20 lands on 15 and 10 stays put.
    scene::Affine m = scene::Affine::Translation(cx, cy)
                          .Mul(scene::Affine::Scale(k, k))
                          .Mul(scene::Affine::Translation(-cx, -cy));
    if (m.Set) {
      // Converts the matrix from layout units to scaled ones: the translation grows by the
      // painter's scale, G and H shrink by it, and the linear part is unaffected.
      m.X *= p.scale;
      m.Y *= p.scale;
      m.G /= p.scale;
      m.H /= p.scale;
    }
    // The new scaling applies first and the transform already in place after it.
    p.xf = saved.Set ? saved.Mul(m) : m;
  }
  fn();
}

}  // namespace

// Cross-fades in the same box: at t 0.25 the old picture is painted at 0.75 of the current opacity
// and the new one over it at 0.25. With no old picture only the new one is drawn.
void contentMotion::paintImage(Painter& p, const ImageSource& src, Fit fit, float t, const scene::Rect& box) {
  t = progressOf(t);
  const float opacity = p.opacity;
  if (!std::holds_alternative<std::monostate>(oldSrc)) {
    p.opacity = opacity * (1 - t);
    p.Image(oldSrc, box, fit);
  }
  p.opacity = opacity * t;
  p.Image(src, box, fit);
  p.opacity = opacity;
}

// The old icon shrinks from full to half size as it fades and the new one grows from half to full:
// at t 0.4 their scales are 0.8 and 0.7. When the change is still, both keep full size and only
// fade.
void contentMotion::paintIcon(Painter& p, const std::shared_ptr<const SVG>& icon, float t, const scene::Rect& box,
                              style::Color color) {
  t = progressOf(t);
  const float cx = box.X + box.W / 2, cy = box.Y + box.H / 2;
  if (const auto* old = std::get_if<std::shared_ptr<const SVG>>(&oldSrc); old && *old) {
    scaledAbout(p, still ? 1 : 1 - 0.5f * t, cx, cy, 1 - t, [&] { p.Icon(*old, box, oldColor); });
  }
  scaledAbout(p, still ? 1 : 0.5f + 0.5f * t, cx, cy, t, [&] { p.Icon(icon, box, color); });
}

Element Element::ContentTransition(const ui::ContentTransition& settings) const {
  if (node()) setContentTransition(*eng(), id, settings);
  return *this;
}

namespace {

morphPairs* pairsOf(contentMotion& c) {
  // The pointer form of any_cast gives null for an empty or different content instead of throwing.
  auto* p = std::any_cast<std::shared_ptr<morphPairs>>(&c.morph);
  return p ? p->get() : nullptr;
}

morphPairs& makePairs(contentMotion& c) {
  if (morphPairs* p = pairsOf(c)) return *p;
  c.morph = std::make_shared<morphPairs>();
  return *pairsOf(c);
}

constexpr int kUnitInvisible = 56, kUnitOpacity = 73;

bool hasSpans(engine& e, nodeID id) {
  const textNode* t = richOf(e, id);
  return t && !t->spans.empty();
}

// A span's glyph colour: its own text colour, else the base one made
// transparent by an invisible look or faded by the look's opacity.
style::Color spanColour(const cstyle& look, style::Color base, const Theme* th) {
  if (look.TextColor.IsSet()) return th ? th->resolve(look.TextColor) : look.TextColor;
  if (look.IsSet(kUnitInvisible) && look.Invisible) {
    base.A = 0;
    return base;
  }
  if (look.IsSet(kUnitOpacity) || look.Opacity.set) {
    const float v = static_cast<float>(base.A) / 255.0f * look.Opacity.v;
    // Rounds to the nearest byte; the negated test sends NaN to 0. An opaque base at opacity 0.5
    // gives 128.
    base.A = !(v > 0) ? 0 : v >= 1 ? 255 : static_cast<uint8_t>(std::trunc(255 * v + 0.5f));
  }
  return base;
}

// The glyph colour by cluster offset: the style's colour resolved, or for a
// rich text the colour its span's look gives.
morphColorFn colourFn(engine& e, nodeID id, const textStyle& ts) {
  style::Color base = ts.color;
  const auto th = e.themeOf(id);
  if (th) base = th->resolve(base);
  textNode* t = richOf(e, id);
  if (!t || t->spans.empty()) return [base](int64_t) { return base; };
  // Resolved once: a capture keeps the span colours it was taken with.
  struct spanColours {
    std::vector<int64_t> ends;
    std::vector<style::Color> cols;
  };
  auto sc = std::make_shared<spanColours>();
  // Bounded by the shortest of the three lists, since each is indexed by span.
  const size_t n = std::min({t->spans.size(), t->looks.size(), t->ends.size()});
  for (size_t i = 0; i < n; i++) {
    sc->ends.push_back(t->ends[i]);
    sc->cols.push_back(spanColour(t->looks[i], base, th.get()));
  }
  return [base, sc](int64_t at) {
    // Ends are exclusive. With ends 5 and 9, offset 4 takes the first span's colour, 5 the
    // second's, and 9 or beyond the base colour.
    const auto it = std::upper_bound(sc->ends.begin(), sc->ends.end(), at);
    if (it == sc->ends.end()) return base;
    return sc->cols[static_cast<size_t>(it - sc->ends.begin())];
  };
}

std::pair<float, float> contentOffset(engine& e, nodeID id) {
  const edges4 ed = edges(e.style(id));
  return {ed.l, ed.t};
}

// (in flight, progress): a morph is running on the node's current layout.
std::pair<bool, float> morphShown(engine& e, nodeID id, contentMotion& c) {
  if (!c.morphing) return {false, 0};
  const std::optional<float> t = contentProgress(e, id);
  const morphPairs* m = pairsOf(c);
  // The layout must be the one the glyphs were paired with. A morph that has not been painted yet,
  // or whose text was laid out anew since, does not count as in flight.
  if (!t || !m || !m->cur || m->cur != e.tcache[id].l) return {false, 0};
  return {true, std::isfinite(*t) ? std::clamp(*t, 0.0f, 1.0f) : 1.0f};
}

// The node's rich-text state as the old text showed it, kept apart from the
// live one (which takes the new text's spans): none for plain text.
std::shared_ptr<textNode> frozenRich(engine& e, nodeID id) {
  const textNode* t = richOf(e, id);
  if (!t || t->spans.empty()) return nullptr;
  auto f = std::make_shared<textNode>(&e, id);
  f->spans = t->spans;
  f->looks = t->looks;
  f->ends = t->ends;
  f->shadows = t->shadows;
  f->strokes = t->strokes;
  f->hover = f->press = f->fl = -1;
  return f;
}

// The span backgrounds of a rich text.
void spanUnder(Painter& p, textNode& tn, const text::Layout& l, float x, float y) {
  std::vector<cstyle> looks;
  const size_t n = std::min(tn.spans.size(), tn.looks.size());
  looks.reserve(n);
  for (size_t i = 0; i < n; i++) looks.push_back(tn.spanStyle(static_cast<int64_t>(i)));
  std::vector<spanBackdrop> backs;
  backs.reserve(n);
  // Each backdrop points into looks, which is complete by now; adding to it after this could move
  // its elements and leave the pointers dangling.
  for (size_t i = 0; i < n; i++) backs.push_back({&looks[i], i < tn.ends.size() ? tn.ends[i] : 0, true});
  const std::function<int(int64_t)> at = [&tn](int64_t c) { return static_cast<int>(tn.spanAt(c)); };
  paintSpanBackgrounds(p, l, backs, at, x, y);
}

// A changed text morphs from the glyphs on screen: the old layout's, or those
// of a morph in flight when it is interrupted.
void startMorph(engine& e, nodeID id, contentMotion& c) {
  morphPairs& m = makePairs(c);
  auto [ox, oy] = contentOffset(e, id);
  const textStyle ts = e.textStyleOf(id);
  const morphColorFn colour = colourFn(e, id, ts);
  const std::shared_ptr<const text::Layout>& l = e.tcache[id].l;
  // An interrupted morph continues from the glyphs as they stand at t, not from either text, so
  // nothing jumps. They are gathered in spare and swapped in, which keeps both buffers for reuse.
  if (auto [flying, t] = morphShown(e, id, c); flying) {
    m.shown(colour, m.spare, ox, oy, t);
    std::swap(m.from, m.spare);
    // Glyphs caught in mid-flight belong to no single layout, so there are no old backgrounds or
    // decorations to fade out; paintMorph skips them when this is set.
    m.snapped = true;
    m.old.reset();
    m.oldTN.reset();
  } else {
    m.from.clear();
    glyphsOf(l.get(), colour, m.from, ox, oy);
    m.snapped = false;
    m.old = l;
    m.oldX = ox, m.oldY = oy;
    m.oldTS = ts;
    m.oldTN = frozenRich(e, id);
  }
  // Forces a new pairing at the next paint, when the cache holds the changed text's layout.
  m.cur.reset();
  m.lab = c.t.Animation.Oklab;
  c.morphing = true;
  // A fade keeps its old layout here; a morph uses the pairing instead and must not leave one
  // behind.
  c.old.reset();
  startContent(e, id, c.t.Animation);
}

uint8_t alphaByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(255 * v + 0.5f);
}

// Paints the morph of |l| at progress t with its text origin at (x, y): the
// old and new backgrounds, the glyphs from the pairing, then the old and new
// decorations.
void paintMorph(Painter& p, nodeID id, contentMotion& c, const textStyle& ts, float t, float x, float y) {
  engine& E = *p.e;
  const std::shared_ptr<const text::Layout>& l = E.tcache[id].l;
  if (!l) return;
  morphPairs& m = makePairs(c);
  // Pairs on the first paint after a change and again whenever the text is laid out anew during
  // the morph, for example at another width.
  if (m.cur != l) m.pair(l);
  const float h = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 1.0f;
  auto [left, top] = contentOffset(E, id);
  const float o = p.opacity;
  struct restore {
    Painter& p;
    float o;
    ~restore() { p.opacity = o; }
  } back{p, o};
  // Captured glyph positions already include the content offset, so it is taken off the origin.
  // With x 30 and left 8, bx is 22, and a glyph captured at 13 is drawn at 35, which is 5 into the
  // text.
  const float bx = x - left, by = y - top;
  const bool oldLayers = !m.snapped && m.old;
  textNode* const oldRich = oldLayers ? m.oldTN.get() : nullptr;
  textNode* const rich = hasSpans(E, id) ? richOf(E, id) : nullptr;
  const float ox = m.oldX + bx, oy = m.oldY + by;
  if (oldLayers) {
    p.opacity = (1 - h) * o;
    if (m.oldTS.background.IsSet()) p.textBackground(*m.old, ox, oy, m.oldTS.background);
    if (oldRich) spanUnder(p, *oldRich, *m.old, ox, oy);
  }
  p.opacity = h * o;
  if (ts.background.IsSet()) p.textBackground(*l, x, y, ts.background);
  if (rich) spanUnder(p, *rich, *l, x, y);
  p.opacity = o;
  if (rich) rich->paintSelection(p, *l, ts, x, y);
  // Shadows and strokes of the spans, cross-fading as wholes.
  auto effects = [&](textNode& tn, const text::Layout& at, const textStyle& st, float ex, float ey) {
    glyphLook look;
    look.ts = &st;
    look.tn = &tn;
    look.colors = tn.colors(st);
    p.glyphEffects(at, look, tn.shadows, tn.strokes, ex, ey);
  };
  if (oldRich) {
    p.opacity = (1 - h) * o;
    effects(*oldRich, *m.old, m.oldTS, ox, oy);
  }
  if (rich) {
    p.opacity = h * o;
    effects(*rich, *l, ts, x, y);
  }
  p.opacity = o;
  text::System& sys = p.textSys();
  const float S = p.scale;
  const bool sub = p.opaque && (!p.xf.Set || p.xf.Equal(p.pin));
  // An index rather than a pointer, because the pushes below may move the glyph storage.
  const int32_t first = static_cast<int32_t>(p.s->Glyphs.size());
  m.each(
      colourFn(E, id, ts),
      [&](const morphDraw& d) {
        // Skips glyphs too faint to see; the negated comparisons also drop NaN values.
        if (!(d.opacity > 0.001f) || !(d.scale > 0) || !d.font || !*d.font) return;
        const float px = (d.tx + bx) * S, py = (d.ty + by) * S;
        if (!std::isfinite(px) || !std::isfinite(py)) return;
        const float origin = sys.Origin(*d.font, sub, S, px);
        const float base = sys.Baseline(py);
        // The glyph is rasterised at q times the normal size and the transform supplies the
        // remaining s / q. If q were 2 for an s of 1.5, the image would be scaled by 0.75.
        const float s = d.scale, q = rasterStep(s);
        // At q 1 the glyph keeps its fractional position, as resting text would. Otherwise it is
        // rasterised on a whole pixel, which also becomes the pivot the transform scales about.
        const float rx = q == 1 ? px : std::floor(px), pivot = q == 1 ? origin : std::floor(px);
        const text::GlyphImage im = sys.glyph(*d.font, d.glyph->ID, d.shade, sub && q == 1, q == 1, 0, 0, {},
                                              S * q, rx);
        if (!im.OK) return;
        const uint8_t a = alphaByte(o * d.opacity * d.color.A / 255.0f);
        if (a == 0) return;
        scene::Glyph g;
        g.X = std::floor(rx) + im.Left;
        g.Y = base + im.Top;
        g.W = im.W;
        g.H = im.H;
        g.U = im.X;
        g.V = im.Y;
        g.UW = im.W;
        g.VH = im.H;
        g.Color = {d.color.R, d.color.G, d.color.B, a};
        g.Wide = p.wide(d.color);
        g.Colored = im.Colored;
        g.Subpixel = im.Subpixel;
        g.Thin = im.Thin;
        const float tx = origin + (d.x - d.tx) * S, ty = base + (d.y - d.ty) * S;
        // A glyph at its normal size, within a thousandth of a pixel of where it was rasterised,
        // gets no transform and is drawn directly.
        if (!(q == 1 && s == 1 && std::fabs(tx - pivot) <= 0.001f && std::fabs(ty - base) <= 0.001f)) {
          // Moves the pivot to the origin, scales, then places it at the glyph's current position.
          g.Transform = scene::Affine::Translation(tx, ty)
                            .Mul(scene::Affine::Scale(s / q, s / q))
                            .Mul(scene::Affine::Translation(-pivot, -base));
        }
        p.s->Glyphs.push_back(g);
      },
      left, top, h);
  const int32_t end = static_cast<int32_t>(p.s->Glyphs.size());
  // Emits one operation over the glyphs added above; with none added there is nothing to emit.
  if (end > first) {
    glyphSpace gs;
    gs.scale = S;
    gs.op(p, first, end);
  }
  // Rich text paints its own lines from its spans, while plain text has one underline and strike
  // setting for all its runes.
  if (oldRich) {
    p.opacity = (1 - h) * o;
    oldRich->paintLines(p, *m.old, m.oldTS, oldRich->colors(m.oldTS), ox, oy);
  } else if (oldLayers && (m.oldTS.underline || m.oldTS.strike)) {
    p.opacity = (1 - h) * o;
    p.decorateAs(m.old.get(), 0, static_cast<int64_t>(m.old->Runes.size()), m.oldTS.underline, m.oldTS.strike,
                 &m.oldTS.lines, ox, oy, m.oldTS.color);
  }
  if (rich) {
    p.opacity = h * o;
    rich->paintLines(p, *l, ts, rich->colors(ts), x, y);
  } else if (ts.underline || ts.strike) {
    p.opacity = h * o;
    p.decorateAs(l.get(), 0, static_cast<int64_t>(l->Runes.size()), ts.underline, ts.strike, &ts.lines, x, y,
                 ts.color);
  }
}

}  // namespace

// Keeps the outgoing text and starts a morph, a digit roll or a plain fade. Reduced motion turns
// the first two into the fade.
void contentMotion::changeText(engine& e, nodeID id, const std::string& text) {
  const node& N = e.nodes[id];
  const textCache& tc = e.tcache[id];
  if (!N.laid || (N.flags & kLeaving) || e.instant || !tc.l) {
    // The new text shows alone: a fade or morph still running would bring the
    // text from before it back over the new one.
    stopContent(e, id);
    return;
  }
  if (t.Morph && !e.reduceMotion) {
    startMorph(e, id, *this);
    return;
  }
  // A text changed again before it was laid out still shows the layout the
  // earlier change started from, so that layout's text is what goes.
  std::string shown = old && old == tc.l && !tc.ok ? std::move(oldText) : e.texts[id];
  rest();
  old = tc.l;
  oldText = std::move(shown);
  newText = text;
  numeric = t.Numeric && !e.reduceMotion;
  down = false;
  changedOld.clear();
  changedNew.clear();
  if (numeric) {
    rollingDiff(oldText, newText, changedOld, changedNew);
    auto [ok_old, from] = readNumber(oldText);
    auto [ok_new, to] = readNumber(newText);
    // Rolls downward only when both texts read as numbers and the value falls, as from 10 to 9.
    // Equal or unreadable values roll upward.
    down = ok_old && ok_new && from > to;
  }
  startContent(e, id, t.Animation);
}

// Releases the old content but leaves the progress track alone: stopContent empties that slot, and
// a new change replaces it in startContent.
void contentMotion::rest() {
  old.reset();
  oldSrc = {};
  morphing = false;
  // The pairing lists stay for the next morph; what they hold goes.
  if (morphPairs* m = pairsOf(*this)) {
    m->from.clear();
    m->old.reset();
    m->oldTN.reset();
    m->cur.reset();
  }
}

// Captures the glyphs the node shows now, reusing the storage of prev when given. Returns null if
// the node has no layout.
std::shared_ptr<morphShot> contentMotion::shot(engine& e, nodeID id, std::shared_ptr<morphShot> prev) {
  const std::shared_ptr<const text::Layout>& l = e.tcache[id].l;
  if (!l) return nullptr;
  std::shared_ptr<morphShot> s = prev ? std::move(prev) : std::make_shared<morphShot>();
  auto [ox, oy] = contentOffset(e, id);
  const textStyle ts = e.textStyleOf(id);
  const morphColorFn colour = colourFn(e, id, ts);
  if (auto [flying, t] = morphShown(e, id, *this); flying) {
    pairsOf(*this)->shown(colour, s->gs, ox, oy, t);
    // Moving glyphs match no layout. Clearing it makes the first call after the morph capture the
    // resting text instead of taking the early return below.
    s->l.reset();
    return s;
  }
  style::Color c = ts.color;
  if (const auto th = e.themeOf(id)) c = th->resolve(c);
  // Asked after every frame for every visible keyed node: an unchanged text is
  // not captured again.
  const bool rich = hasSpans(e, id);
  // Rich text is captured each time, because its span colours can change while the layout and base
  // colour stay the same. The earlier shot's flag covers a text that has just stopped being rich.
  if (s->l == l && s->color == c && !rich && !s->rich) return s;
  s->gs.clear();
  glyphsOf(l.get(), colour, s->gs, ox, oy);
  s->l = l;
  s->color = c;
  s->rich = rich;
  return s;
}

// Starts this node's morph from glyphs captured elsewhere. On false nothing has been changed, so
// the caller may still choose another way to show the node.
bool contentMotion::matchFrom(engine& e, nodeID id, const std::shared_ptr<morphShot>& from) {
  if (!from || from->gs.glyphs.empty() || !t.Morph || e.reduceMotion || e.instant) return false;
  morphPairs& m = makePairs(*this);
  // Copied, since the shot is shared and must stay intact for its other holders.
  m.from.glyphs = from->gs.glyphs;
  m.from.runes = from->gs.runes;
  // The shot brings glyphs only, so there are no old backgrounds or lines to fade out.
  m.snapped = true;
  m.old.reset();
  m.oldTN.reset();
  m.cur.reset();
  m.lab = t.Animation.Oklab;
  morphing = true;
  old.reset();
  startContent(e, id, t.Animation);
  return true;
}

// Returns false, with nothing painted, when no old content is held; the text then still has to be
// drawn in the ordinary way.
bool contentMotion::paintText(Painter& p, nodeID id, float t, const text::Layout& l, float x, float y,
                              const textStyle& ts) {
  if (morphing) {
    paintMorph(p, id, *this, ts, t, x, y);
    return true;
  }
  if (!old) return false;
  engine& E = *p.e;
  if (ts.background.IsSet()) p.textBackground(l, x, y, ts.background);
  // A rich text keeps its span backgrounds and its selection under the fade.
  if (textNode* rich = hasSpans(E, id) ? richOf(E, id) : nullptr) {
    spanUnder(p, *rich, l, x, y);
    rich->paintSelection(p, l, ts, x, y);
  }
  const edges4 ed = edges(E.style(id));
  const float w = std::max(E.nodes[id].w - ed.l - ed.r, 0.0f);
  paintContent(p, t, l, x, y, w, E.nodes[id].h, ts.color);
  return true;
}

// Draws the leaving and arriving glyphs of a fade or a digit roll. The old layout must still be
// held, which paintText checks first.
void contentMotion::paintContent(Painter& p, float t, const text::Layout& l, float x, float y, float w, float h,
                                 style::Color c) {
  if (!std::isfinite(t)) t = 1;
  t = std::clamp(t, 0.0f, 1.0f);
  const float o = p.opacity;
  if (!numeric) {
    p.opacity = o * (1 - t);
    p.glyphs(old.get(), nullptr, x, y, c);
    p.opacity = o * t;
    p.glyphs(&l, nullptr, x, y, c);
    p.opacity = o;
    return;
  }
  const style::Color rc = p.resolve(c);
  // The roll covers one line: the first line's height, or the box height for a layout without
  // lines.
  const float lh = l.Lines.empty() ? h : l.Lines[0].Height;
  const float d = down ? 1 : -1;
  auto colour = [&](const std::vector<bool>& changed, bool want, float factor) {
    // Holds the change list by reference, which is sound because the lists are members and the
    // functions made here end within this call.
    return [&changed, want, factor, rc](int64_t cluster, const text::Glyph&, float, float, float) {
      const bool rolls = cluster >= 0 && static_cast<size_t>(cluster) < changed.size() && changed[cluster];
      style::Color g = rc;
      // Each pass draws a whole layout and makes the glyphs that are not its own transparent, so
      // the three passes never show the same glyph twice.
      g.A = rolls == want ? fadedAlpha(rc.A, factor) : 0;
      g.set = true;
      return std::pair<bool, style::Color>{true, g};
    };
  };
  // Keeps rolling glyphs from showing outside the text's box.
  p.Clip(x, y, w, h, 0, [&] {
    const glyphColorFn kept = colour(changedNew, false, 1);
    p.glyphs(&l, &kept, x, y, c);
    const glyphColorFn leaving = colour(changedOld, true, 1 - t);
    // Going from 10 to 9 with a line height of 20, at t 0.25 the old digits sit 5 below their
    // place and the new ones 15 above theirs. An increase reverses both directions.
    p.glyphs(old.get(), &leaving, x, y + t * d * lh, c);
    const glyphColorFn coming = colour(changedNew, true, t);
    p.glyphs(&l, &coming, x, y - (1 - t) * d * lh, c);
  });
}

}  // namespace vesk::ui
