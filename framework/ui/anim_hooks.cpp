// Custom paint's repaint requests, its clock and its extra transform.
#include <unordered_map>

#include "framework/base/deadline_timer.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

// A pending RepaintAfter request. gen tells the node that asked from a later one given the same
// id.
struct repaintTimer {
  uint32_t gen = 0;
  Time at{};
  std::function<void()> cancel;
};
struct repaintTimers {
  std::unordered_map<nodeID, repaintTimer> due;
};

// Multiplies n's matrix by this one, so a point goes through this first: Translate(10,
// 0).Then(Scale(2, 2)) takes x = 1 to 22. Dividing by p[8] brings the bottom-right entry back to
// the 1 that Matrix leaves implicit; a zero there gives the all-zero matrix.
Matrix Matrix::Then(const Matrix& n) const {
  const double a[9] = {A, C, X, B, D, Y, G, H, 1};
  const double b[9] = {n.A, n.C, n.X, n.B, n.D, n.Y, n.G, n.H, 1};
  double p[9];
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) {
      p[r * 3 + c] = b[r * 3] * a[c] + b[r * 3 + 1] * a[3 + c] + b[r * 3 + 2] * a[6 + c];
    }
  }
  if (p[8] == 0) return Matrix{0, 0, 0, 0, 0, 0, 0, 0};
  auto f = [&](int i) { return static_cast<float>(p[i] / p[8]); };
  return Matrix{f(0), f(3), f(1), f(4), f(2), f(5), f(6), f(7)};
}

void engine::repaintAgain() {
  // Taken first: a node painted in this frame may ask again for the next one.
  std::vector<std::pair<nodeID, uint32_t>> due;
  due.swap(nextPaint);
  nextPaint.swap(nextPaintSpare);  // the emptied storage of the last frame
  for (const auto& [id, gen] : due) {
    if (alive(id, gen)) mark(id, kDirtyRepaint);
  }
  due.clear();
  nextPaintSpare.swap(due);
}

void Painter::AnimationFrame() {
  if (!e || !e->painting || !at || copying) return;
  e->nextPaint.emplace_back(at, e->n(at).gen);
  e->frameAhead();
}

void Painter::RepaintAfter(std::chrono::nanoseconds delay) {
  if (!e || !e->painting || !at || copying || e->closed || !e->h) return;
  if (!e->repaints) e->repaints = std::make_shared<repaintTimers>();
  if (delay.count() < 0) delay = delay.zero();
  const nodeID id = at;
  const uint32_t gen = e->n(id).gen;
  // Saturated: a wrapped sum would look earlier than every later request.
  const Time due = vesk::internal::SaturatingAdd(e->time(), delay);
  auto& table = e->repaints->due;
  // One request stands per node, the earliest. An entry left by another generation is replaced
  // whatever its time.
  if (auto it = table.find(id); it != table.end()) {
    if (it->second.gen == gen && it->second.at <= due) return;
    auto cancel = std::move(it->second.cancel);
    table.erase(it);
    if (cancel) cancel();
  }
  engine* en = e;
  std::weak_ptr<repaintTimers> weak = e->repaints;
  // due counts from the frame's time, so what has passed since then is taken off: with 10 ms asked
  // and 3 ms gone, 7 ms remain. The callback touches en only once the lock shows the table still
  // exists.
  auto cancel = en->schedule(due - en->h->now(), [en, weak, id, gen] {
    auto t = weak.lock();
    if (!t) return;
    auto it = t->due.find(id);
    // A fired entry left in the table would make later requests look already served.
    if (it != t->due.end() && it->second.gen == gen) t->due.erase(it);
    if (en->alive(id, gen)) en->mark(id, kDirtyPaint);
  });
  table[id] = repaintTimer{gen, due, std::move(cancel)};
}

Time Painter::Now() const { return e ? e->time() : Clock::now(); }

namespace {

// Puts the painter's transform and clip back however the body is left.
class restoreXF {
 public:
  explicit restoreXF(Painter& p) : p_(p), xf_(p.xf), clip_(p.clip) {}
  ~restoreXF() {
    p_.xf = xf_;
    p_.clip = clip_;
  }
  restoreXF(const restoreXF&) = delete;
  restoreXF& operator=(const restoreXF&) = delete;

 private:
  Painter& p_;
  scene::Affine xf_;
  scene::Rect clip_;
};

}  // namespace

void Painter::Transform(const Matrix& m, const std::function<void()>& fn) {
  restoreXF keep(*this);
  // m is in layout units and xf in pixels: at scale 2 a shift of 10 becomes 20, while the
  // perspective terms, being per unit, are halved. The clip stays in layout units, so it takes the
  // unscaled matrix.
  scene::Affine px = m.affine();
  px.X *= scale;
  px.Y *= scale;
  px.G /= scale;
  px.H /= scale;
  xf = xf.Set ? xf.Mul(px) : px;
  clip = posedClip(clip, m.affine());
  fn();
}

}  // namespace vesk::ui
