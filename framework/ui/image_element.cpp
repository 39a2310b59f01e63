/*
 * Creates image and icon nodes and keeps their pictures current. The state object is stored as the
 * node's widget, and the draw callbacks and effects reach it through weak pointers, so they do not
 * prolong its life. An image is built in steps: newImage makes the node, the source is filled in,
 * and made() then writes the size and installs drawing. Later changes go through set, which picks
 * between a repaint and a new layout. Bitmaps also keep a list of the elements showing them, which
 * set, made and the cleanup hook maintain.
 */
#include "framework/ui/image_element.h"

#include <algorithm>

#include "framework/ui/engine.h"

namespace vesk::ui {
namespace {

constexpr uint8_t kRoleImage = 10;
// Numbers for MarkSet: a base style field written below is followed by the mark that records it as
// set.
constexpr int kUnitWidth = 2, kUnitHeight = 3, kUnitNatural = 28, kUnitAlignSelf = 33;

// A variant holding a null pointer differs from an empty variant. Turning the first into the
// second lets set() see a null bitmap, a null SVG and no source as equal.
ImageSource normalised(ImageSource s) {
  if (auto* b = std::get_if<std::shared_ptr<Bitmap>>(&s); b && !*b) return {};
  if (auto* v = std::get_if<std::shared_ptr<const SVG>>(&s); v && !*v) return {};
  return s;
}

// The natural size of the source as base style: an empty image still has a
// size, so that a bound source arriving later re-lays it out.
uint32_t imageSize(engine& e, const ImageSource& s) {
  const auto [w, h] = sizeOf(s);
  cstyle rec{};
  rec.Width = style::Length(std::max(w, 0.01f));
  rec.MarkSet(kUnitWidth);
  rec.Height = style::Length(std::max(h, 0.01f));
  rec.MarkSet(kUnitHeight);
  rec.natural = true;
  rec.MarkSet(kUnitNatural);
  return e.styles.internp(rec);
}

Element newBox(const char* who) {
  Element el = add(kBox, who);
  // Icons are built here too, so they carry the image role as well.
  el.eng()->x(el.id).role = kRoleImage;
  return el;
}

}  // namespace

std::pair<float, float> sizeOf(const ImageSource& s) {
  if (auto* b = std::get_if<std::shared_ptr<Bitmap>>(&s); b && *b) {
    return {static_cast<float>((*b)->w), static_cast<float>((*b)->h)};
  }
  if (auto* v = std::get_if<std::shared_ptr<const SVG>>(&s); v && *v) return {(*v)->w, (*v)->h};
  return {0, 0};
}

ImageElement ImageElement::Fit(ui::Fit fit) const {
  // A default-constructed ImageElement has no state, and the node may be gone by now; both make
  // this a no-op. The mode is written through the shared state, so copies of the handle see it
  // too.
  if (st && node()) {
    st->fit = fit;
    Repaint();
  }
  return *this;
}

std::shared_ptr<imageState> newImage() {
  Element el = newBox("ui.Image");
  auto st = std::make_shared<imageState>();
  st->e = el.eng();
  st->el = el;
  st->id = el.id;
  st->e->x(el.id).widget = st;
  return st;
}

void imageState::view(const ImageSource& s) {
  if (auto* b = std::get_if<std::shared_ptr<Bitmap>>(&s); b && *b) {
    auto& v = (*b)->views;
    // Adding is guarded against duplicates because made() may register a source that set() has
    // registered already.
    if (std::find(v.begin(), v.end(), el) == v.end()) v.push_back(el);
  }
}

void imageState::unview(const ImageSource& s) {
  if (auto* b = std::get_if<std::shared_ptr<Bitmap>>(&s); b && *b) std::erase((*b)->views, el);
}

void imageState::resize(const ImageSource& s) {
  if (!el.node()) return;
  // Merges into the current base, so other base fields survive a change of size.
  e->setBase(id, e->styles.merged(e->n(id).base, imageSize(*e, s)));
}

// A content transition fades the old picture out while the new one fades in.
void imageState::contentTransition(const std::shared_ptr<contentMotion>& m) {
  // The hooks hold the motion weakly. Once it is gone, paint answers false and the ordinary
  // drawing takes over.
  std::weak_ptr<contentMotion> weak = m;
  changed = [this, weak](const ImageSource& old) {
    if (auto c = weak.lock(); c && el.node()) c->changePicture(*e, id, old);
  };
  paint = [this, weak](Painter& p, float x, float y, float w, float h) {
    auto c = weak.lock();
    if (!c || !el.node()) return false;
    const std::optional<float> t = contentProgress(*e, id);
    // No progress value means no transition is running for this node.
    if (!t) return false;
    c->paintImage(p, src, fit, *t, {x, y, w, h});
    return true;
  };
}

void imageState::set(ImageSource s) {
  s = normalised(std::move(s));
  if (s == src) return;
  // The hook runs while src still holds the old picture, so it must come before the move below.
  if (changed) changed(src);
  ImageSource old = std::move(src);
  src = s;
  unview(old);
  view(src);
  if (!el.node()) return;
  // Until made() has written the first size, sized is false and the size is left to it. Afterwards
  // 300 x 200 replaced by another 300 x 200 just repaints, while 30 x 20 rewrites the base.
  if (sized && sizeOf(old) != sizeOf(src)) resize(src);
  e->mark(id, kDirtyPaint);
}

ImageElement imageState::made() {
  std::shared_ptr<imageState> self = std::static_pointer_cast<imageState>(e->x(id).widget);
  e->setBase(id, imageSize(*e, src));
  sized = true;
  // bitmapImage and svgImage write src directly, bypassing set(), so the source is registered
  // here.
  view(src);
  std::weak_ptr<imageState> weak = self;
  // Disposing the owner this runs under takes the element off the bitmap's list.
  reactive::OnCleanup([weak] {
    if (auto st = weak.lock()) st->unview(st->src);
  });
  e->x(id).draw = [weak](Painter& p, const scene::Rect& box) {
    auto st = weak.lock();
    if (!st) return;
    engine& E = *st->e;
    const cstyle& S = E.style(st->id);
    const style::Corners& c = S.Corners;
    // One non-zero corner is enough to switch to per-corner radii: TopLeft 8 with the rest 0 gives
    // {8, 0, 0, 0}, and Radius is ignored.
    if (c.set || c.TopLeft != 0 || c.TopRight != 0 || c.BottomRight != 0 || c.BottomLeft != 0) {
      p.imageRadii = {c.TopLeft, c.TopRight, c.BottomRight, c.BottomLeft};
    } else {
      p.imageRadii = {S.Radius, S.Radius, S.Radius, S.Radius};
    }
    p.imageGray = st->gray;
    p.imageCurrent = E.textStyleOf(st->id).color;
    p.imagePos = st->pos;
    if (!(st->paint && st->paint(p, box.X, box.Y, box.W, box.H))) p.Image(st->src, box, st->fit);
    // The image settings live on the painter, so they are put back to defaults here; otherwise the
    // next image drawn with it would inherit them.
    p.imageRadii = {};
    p.imageGray = false;
    p.imageCurrent = {};
    p.imagePos = {};
  };
  ImageElement out;
  static_cast<Element&>(out) = el;
  out.st = std::move(self);
  return out;
}

ImageElement bitmapImage(std::shared_ptr<Bitmap> b) {
  auto st = newImage();
  if (b) st->src = std::move(b);
  return st->made();
}

ImageElement svgImage(std::shared_ptr<const SVG> s) {
  auto st = newImage();
  if (s) st->src = std::move(s);
  return st->made();
}

ImageElement boundImage(std::function<ImageSource()> get) {
  auto st = newImage();
  std::weak_ptr<imageState> weak = st;
  reactive::NewEffect([weak, get = std::move(get)] {
    ImageSource v = get();
    // Only get() is tracked. Signals read inside set() or its hooks must not become dependencies
    // of this effect.
    reactive::Untrack([&] {
      if (auto s = weak.lock()) s->set(std::move(v));
    });
  });
  return st->made();
}

std::shared_ptr<iconState> newIcon() {
  Element el = newBox("ui.Icon");
  auto st = std::make_shared<iconState>();
  st->e = el.eng();
  st->el = el;
  st->id = el.id;
  engine& e = *st->e;
  e.x(el.id).widget = st;
  cstyle rec{};
  rec.AlignSelf = style::Alignment::Center;
  rec.MarkSet(kUnitAlignSelf);
  e.setBase(el.id, e.styles.internp(rec));
  std::weak_ptr<iconState> weak = st;
  e.x(el.id).draw = [weak](Painter& p, const scene::Rect& box) {
    auto st = weak.lock();
    if (!st) return;
    // Read at each draw, so the icon follows the text colour without storing it.
    const style::Color c = st->e->textStyleOf(st->id).color;
    if (st->paint && st->paint(p, box.X, box.Y, box.W, box.H, c)) return;
    p.Icon(st->s, box, c);
  };
  return st;
}

// A content transition fades the old icon out while the new one fades in, both
// scaling about the centre.
void iconState::contentTransition(const std::shared_ptr<contentMotion>& m) {
  std::weak_ptr<contentMotion> weak = m;
  changed = [this, weak](const std::shared_ptr<const SVG>& old) {
    if (auto c = weak.lock(); c && el.node()) c->changePicture(*e, id, ImageSource(old));
  };
  paint = [this, weak](Painter& p, float x, float y, float w, float h, style::Color color) {
    auto c = weak.lock();
    if (!c || !el.node()) return false;
    const std::optional<float> t = contentProgress(*e, id);
    if (!t) return false;
    c->paintIcon(p, s, *t, {x, y, w, h}, color);
    return true;
  };
}

void iconState::set(std::shared_ptr<const SVG> svg) {
  if (svg == s) return;
  if (changed) changed(s);
  std::shared_ptr<const SVG> old = std::move(s);
  s = std::move(svg);
  if (!el.node()) return;
  // Compares aspect ratios by cross-multiplying, which avoids dividing by a zero height. From 24 x
  // 12 to 48 x 24 both products are 576, so a repaint will do; going on to 12 x 12 gives 576
  // against 288 and needs layout. A missing old or new icon also counts as a change of shape.
  const bool sameShape = old && s && s->h * old->w == old->h * s->w;
  e->mark(id, sameShape ? kDirtyPaint : kDirtyLayout | kDirtyPaint);
}

std::pair<float, float> iconState::measureContent(float, float) {
  float size = e->textStyleOf(id).ts.Size;
  // Written as a negation so that NaN falls back to the theme's size too.
  if (!(size > 0)) size = e->theme ? e->theme->FontSize : 0;
  // The height is the text size and the width follows the aspect ratio: 24 x 12 at size 16 gives
  // 24 * 16 / 12 = 32 wide. Without a usable SVG the icon takes a square.
  if (s && s->h > 0) return {s->w * size / s->h, size};
  return {size, size};
}

Element Icon(std::shared_ptr<const SVG> s) {
  auto st = newIcon();
  st->s = std::move(s);
  return st->el;
}

Element boundIcon(std::function<std::shared_ptr<const SVG>()> get) {
  auto st = newIcon();
  std::weak_ptr<iconState> weak = st;
  reactive::NewEffect([weak, get = std::move(get)] {
    std::shared_ptr<const SVG> v = get();
    reactive::Untrack([&] {
      if (auto s = weak.lock()) s->set(std::move(v));
    });
  });
  return st->el;
}

}  // namespace vesk::ui
