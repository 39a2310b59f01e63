/*
 * Compiles SVG bytes into render trees and paints them over a caller's pixels. Parse cascades the
 * styles onto the element tree and compiles it, a second time if the sheets depend on the colour
 * scheme, and keeps the results in a docData. From then on that data is only read, through a
 * pointer to const, so draws share it without a lock. What a draw changes lives in a renderer
 * borrowed from a pool, whose free list is the one thing guarded by a mutex.
 */
#include "framework/internal/svg/svg.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "framework/internal/svg/css.h"
#include "framework/internal/svg/text.h"

namespace vesk::svg {

// Outlives the element tree, which ends with Parse. dark stays null unless the sheets depend on
// the scheme, while view, par, w and h come from the light compile alone.
struct docData {
  arena mem;
  const node* root = nullptr;
  const node* dark = nullptr;
  box view;
  aspect par;
  double w = 0, h = 0;
  bool current = false;
  std::vector<std::string> unsupported;
  const extras* ext = nullptr;
};

namespace {

std::vector<const node*> markerHook(compiler& c, const elem& e, const path& p, const style& st, const shape& s) {
  return c.markers(e, p, st, s);
}

// Static, so the pointer kept in each docData stays valid for as long as any Doc exists.
const extras kExtras{compileText, drawText, markerHook};

// Renderers between draws. A pooled renderer holds no reference to a document
// or a Fonts provider.
class RendererPool {
 public:
  // Never waits for another draw to finish: an empty pool makes a new renderer, so the pool grows
  // to the largest number of draws running at once.
  std::unique_ptr<renderer> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    if (free_.empty()) return std::make_unique<renderer>();
    auto r = std::move(free_.back());
    free_.pop_back();
    return r;
  }
  void Put(std::unique_ptr<renderer> r) {
    // Done before locking, since the renderer still belongs to this thread alone.
    r->idle();
    std::lock_guard<std::mutex> lock(mu_);
    free_.push_back(std::move(r));
  }

 private:
  std::mutex mu_;
  // Guarded by mu_.
  std::vector<std::unique_ptr<renderer>> free_;
};

RendererPool& pool() {
  static RendererPool p;
  return p;
}

}  // namespace

// Malformed input is returned as an error, whereas unsupported features only end up in the report.
Result<Doc> Parse(std::string_view bytes) {
  ASSIGN_OR_RETURN(std::unique_ptr<elem> root, parseXML(bytes));
  auto d = std::make_shared<docData>();
  d->ext = &kExtras;
  report rep;
  sheet sh = parseSheets(*root, &rep);
  cascade(*root, sh, false, &rep);
  {
    compiler c(*root, &rep, d->ext, &d->mem);
    compiled out = c.doc();
    d->root = out.root;
    d->view = out.view;
    d->par = out.par;
    d->w = out.w;
    d->h = out.h;
    d->current = out.current;
  }
  // Cascades the same elements again, so the light tree must already be compiled by now.
  if (sh.scheme) {
    cascade(*root, sh, true, &rep);
    compiler c(*root, &rep, d->ext, &d->mem);
    compiled out = c.doc();
    // A root hidden in the dark scheme draws nothing there, not the light tree.
    d->dark = out.root ? out.root : &d->mem.nodes.emplace_back();
    // One flag serves both schemes: it is set if either tree uses the current colour.
    d->current = d->current || out.current;
  }
  reportElems(*root, &rep);
  d->unsupported = rep.items;
  std::sort(d->unsupported.begin(), d->unsupported.end());
  Doc doc;
  doc.d_ = std::move(d);
  return doc;
}

std::pair<double, double> Doc::Size() const { return d_ ? std::pair{d_->w, d_->h} : std::pair{0.0, 0.0}; }
bool Doc::UsesCurrentColor() const { return d_ && d_->current; }
bool Doc::UsesColorScheme() const { return d_ && d_->dark; }
const node* Doc::Root() const { return d_ ? d_->root : nullptr; }
const node* Doc::Dark() const { return d_ ? d_->dark : nullptr; }
box Doc::View() const { return d_ ? d_->view : box{}; }

// An empty Doc returns a static list, so the reference is valid there too.
const std::vector<std::string>& Doc::Unsupported() const {
  static const std::vector<std::string> kNone;
  return d_ ? d_->unsupported : kNone;
}

void Doc::Draw(const Image& dst, const DrawOptions& opts) const {
  if (!d_) return;
  // In 64 bits: the size of a rectangle far from the origin, or the bytes of a
  // very wide row, do not fit an int.
  const int64_t w64 = int64_t{dst.rect.x1} - dst.rect.x0, h64 = int64_t{dst.rect.y1} - dst.rect.y0;
  if (w64 <= 0 || h64 <= 0) return;
  // The destination must hold every row it claims; a row within the int
  // stride leaves the width within an int too.
  if (dst.stride < w64 * 4 || h64 > std::numeric_limits<int>::max()) return;
  // The last row needs only its pixels, not a full stride: 10 x 3 pixels with stride 64 need 2 *
  // 64 + 40 = 168 bytes. Both factors fit an int, so the product cannot overflow 64 bits.
  const uint64_t need = static_cast<uint64_t>(h64 - 1) * static_cast<uint64_t>(dst.stride) + static_cast<uint64_t>(w64) * 4;
  if (dst.pix.size() < need) return;
  const int tw = static_cast<int>(w64), th = static_cast<int>(h64);
  // A request for dark falls back to the light tree when the document has no dark one.
  const node* tree = opts.Dark && d_->dark ? d_->dark : d_->root;
  if (!tree) return;
  const box& v = d_->view;
  matrix m;
  if (v.w > 0 && v.h > 0) {
    if (opts.Stretch) {
      // Each axis is scaled by itself and fills the target, leaving no spare room to align, hence
      // the zeros.
      m = viewBoxTransform(true, false, v.x, v.y, v.w, v.h, 0, 0, tw, th);
    } else {
      m = viewBoxTransform(d_->par.none, d_->par.slice, v.x, v.y, v.w, v.h, d_->par.ax, d_->par.ay, tw, th);
    }
  }
  std::unique_ptr<renderer> r = pool().Take();
  r->resize(tw, th);
  r->current = {opts.Current[0] / 255.0, opts.Current[1] / 255.0, opts.Current[2] / 255.0, opts.Current[3] / 255.0};
  r->fonts = opts.Fonts;
  r->ext = d_->ext;
  std::unique_ptr<layer> l = r->take();
  // Without a layer nothing is painted, but the renderer still goes back to the pool.
  if (l) {
    r->node(*tree, *l, 1, m);
    // Only the dirty rectangle is merged; the target keeps its pixels elsewhere.
    const irect& dr = l->dirty;
    size_t row = static_cast<size_t>(tw) * 4;
    for (int y = dr.y0; y < dr.y1; y++) {
      const uint8_t* s = l->pix.data() + y * row + static_cast<size_t>(dr.x0) * 4;
      // pix begins at the rectangle's top left corner, so rect.x0 and rect.y0 are not added here.
      uint8_t* t = dst.pix.data() + static_cast<size_t>(y) * dst.stride + static_cast<size_t>(dr.x0) * 4;
      for (int x = dr.x0; x < dr.x1; x++, s += 4, t += 4) {
        // Opaque pixels replace the target and clear ones are skipped, which leaves blending to
        // the partly covered ones.
        if (s[3] == 255) {
          std::memcpy(t, s, 4);
        } else if (s[3] != 0) {
          over(t, s[0], s[1], s[2], s[3]);
        }
      }
    }
    r->release(std::move(l));
  }
  pool().Put(std::move(r));
}

}  // namespace vesk::svg
