#include "framework/ui/motion_content.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/painter.h"
#include "framework/ui/theme.h"

namespace vesk::ui {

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
  if (!(f > 0)) return 0;
  if (f >= 1) return 255;
  return static_cast<uint8_t>(std::lround(f * 255));
}

void startContent(engine& e, nodeID id, const Animation& a) {
  motionState& r = motionOf(e, id);
  emptySlot(r, kSlotFade);
  if (!e.trackFree) e.trackFree = std::make_shared<trackPool>();
  if (!r.pool) r.pool = e.trackFree;
  track* k = e.trackFree->take();
  const Time now = e.time();
  const double zero[1] = {0}, one[1] = {1};
  *k = track::make(zero, now);
  k->to(one, now, a);
  r.tracks[kSlotFade] = k;
  startMoving(e, id, r);
}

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
  if (e.nodes[id].kind != kText) {
    const nodeExt* X = e.ext[id].get();
    auto* source = X ? dynamic_cast<contentSource*>(X->widget.get()) : nullptr;
    if (!source) return;
    source->contentTransition(m);
  }
  e.x(id).content = std::move(m);
  if (!e.motion) e.motion = &motionCode();
}

std::optional<float> contentProgress(engine& e, nodeID id) {
  if (id >= e.nodes.size() || !(e.nodes[id].flags & kAnimating)) return std::nullopt;
  const motionState* r = motionIf(e, id);
  if (!r || !r->tracks[kSlotFade]) return std::nullopt;
  return static_cast<float>(r->tracks[kSlotFade]->value[0]);
}

void contentMotion::changePicture(engine& e, nodeID id, const ImageSource& old) {
  const node& N = e.nodes[id];
  if (!N.laid || (N.flags & kLeaving) || e.instant) return;
  rest();
  oldSrc = old;
  still = e.reduceMotion;
  oldColor = e.textStyleOf(id).color;
  if (const Theme* th = e.themeOf(id).get()) oldColor = th->resolve(oldColor);
  startContent(e, id, t.Animation);
}

namespace {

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
    scene::Affine m = scene::Affine::Translation(cx, cy)
                          .Mul(scene::Affine::Scale(k, k))
                          .Mul(scene::Affine::Translation(-cx, -cy));
    if (m.Set) {
      m.X *= p.scale;
      m.Y *= p.scale;
      m.G /= p.scale;
      m.H /= p.scale;
    }
    p.xf = saved.Set ? saved.Mul(m) : m;
  }
  fn();
}

}  // namespace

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

void contentMotion::changeText(engine& e, nodeID id, const std::string& text) {
  const node& N = e.nodes[id];
  const textCache& tc = e.tcache[id];
  if (!N.laid || (N.flags & kLeaving) || e.instant || !tc.l) return;
  // The glyph morph is not part of this engine: a morphing text cross-fades,
  // as it does under reduced motion.
  rest();
  old = tc.l;
  oldText = e.texts[id];
  newText = text;
  numeric = t.Numeric && !e.reduceMotion;
  down = false;
  changedOld.clear();
  changedNew.clear();
  if (numeric) {
    rollingDiff(oldText, newText, changedOld, changedNew);
    auto [ok_old, from] = readNumber(oldText);
    auto [ok_new, to] = readNumber(newText);
    down = ok_old && ok_new && from > to;
  }
  startContent(e, id, t.Animation);
}

void contentMotion::rest() {
  old.reset();
  oldSrc = {};
  morphing = false;
  morph.reset();
}

bool contentMotion::paintText(Painter& p, nodeID id, float t, const text::Layout& l, float x, float y,
                              const textStyle& ts) {
  if (!old) return false;
  engine& E = *p.e;
  if (ts.background.IsSet()) p.textBackground(l, x, y, ts.background);
  const edges4 ed = edges(E.style(id));
  const float w = std::max(E.nodes[id].w - ed.l - ed.r, 0.0f);
  paintContent(p, t, l, x, y, w, E.nodes[id].h, ts.color);
  return true;
}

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
  const float lh = l.Lines.empty() ? h : l.Lines[0].Height;
  const float d = down ? 1 : -1;
  auto colour = [&](const std::vector<bool>& changed, bool want, float factor) {
    return [&changed, want, factor, rc](int64_t cluster, const text::Glyph&, float, float, float) {
      const bool rolls = cluster >= 0 && static_cast<size_t>(cluster) < changed.size() && changed[cluster];
      style::Color g = rc;
      g.A = rolls == want ? fadedAlpha(rc.A, factor) : 0;
      g.set = true;
      return std::pair<bool, style::Color>{true, g};
    };
  };
  p.Clip(x, y, w, h, 0, [&] {
    const glyphColorFn kept = colour(changedNew, false, 1);
    p.glyphs(&l, &kept, x, y, c);
    const glyphColorFn leaving = colour(changedOld, true, 1 - t);
    p.glyphs(old.get(), &leaving, x, y + t * d * lh, c);
    const glyphColorFn coming = colour(changedNew, true, t);
    p.glyphs(&l, &coming, x, y - (1 - t) * d * lh, c);
  });
}

}  // namespace vesk::ui
