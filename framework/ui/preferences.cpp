// The system's accessibility preferences in the engine, and custom paint that
// reads interaction state.
#include <cmath>

#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/painter.h"

namespace vesk::ui {

// motionSetting decides first: 1 forces reduced motion, 2 forbids it, and other values follow
// p.ReduceMotion. The outcome lives in reduceMotion while prefs is stored with ReduceMotion false,
// so the two are combined before the comparison. With setting 2, a system report of true updates
// desktopReduce and returns without a repaint or a notification.
void engine::setPreferences(const Preferences& p) {
  desktopReduce = p.ReduceMotion;
  bool effective = motionSetting == 1 ? true : motionSetting == 2 ? false : p.ReduceMotion;
  Preferences incoming = p;
  incoming.ReduceMotion = effective;
  Preferences current = prefs;
  current.ReduceMotion = reduceMotion;
  if (incoming == current) return;
  bool changed = effective != reduceMotion;
  reduceMotion = effective;
  if (changed) markAll(kDirtyPaint);
  Preferences stored = p;
  // With the flag cleared, a motion-only change does not look like a theme change and systemTheme
  // does not run for it.
  stored.ReduceMotion = false;
  if (!(stored == prefs)) {
    prefs = stored;
    markAll(kDirtyPaint);
    systemTheme();
  }
  if (changed && reduceChanged) reduceChanged();
  if (prefsSig) {
    handle([this] { prefsSig->Set(prefsSig->Peek() + 1); });
  }
}

void engine::statesRead(nodeID id, uint8_t bits) {
  // Pressed answers for the ancestors of the pressed node, so only a change of
  // the pressed bit walks up.
  for (nodeID at = id; at != 0 && at < nodes.size(); at = nodes[at].parent) {
    if (ext[at] && ext[at]->paintStates) mark(at, kDirtyPaint);
    if (!(bits & kPressed)) break;
  }
}

void engine::disabledRead(nodeID id) {
  if (!readsDisabled || id == 0 || id >= nodes.size()) return;
  // Depth first over the subtree, the node itself included.
  std::vector<nodeID> stack{id};
  while (!stack.empty()) {
    const nodeID at = stack.back();
    stack.pop_back();
    if (ext[at] && ext[at]->paintStates) mark(at, kDirtyPaint);
    for (nodeID k = nodes[at].first; k != 0; k = nodes[k].next) stack.push_back(k);
  }
}

void engine::setMaterial(nodeID id, std::shared_ptr<Material> m) {
  if (id == 0 || id >= nodes.size() || (nodes[id].flags & kRetired)) return;
  // Clearing a material that was never set stops here, since x(id) would create an extension just
  // to hold null.
  if (!ext[id] && !m) return;
  x(id).material = std::move(m);
  mark(id, kDirtyPaint);
}

Element Element::Material(std::shared_ptr<ui::Material> m) const {
  const nodeID nd = node();
  if (!nd) return *this;
  // An attacher is replaced by the instance it returns for this element before anything is stored.
  // A null m fails the cast and goes on to clear the material.
  if (auto* a = dynamic_cast<materialAttacher*>(m.get())) m = a->AttachMaterial(*this);
  eng()->setMaterial(nd, std::move(m));
  return *this;
}

bool Painter::Pressed() {
  if (id == 0 || !e) return false;
  // Recorded before the answer is known: a node that reads false now must still be repainted by
  // statesRead when a press arrives.
  if (!copying) e->x(id).paintStates = true;
  for (nodeID p = e->pressed; p != 0 && p < e->nodes.size(); p = e->nodes[p].parent) {
    if (p == id) return true;
  }
  return false;
}

void Painter::FillRadii(float x, float y, float w, float h, const std::array<float, 4>& radii, style::Color color) {
  std::array<float, 4> r = {radii[0] * scale, radii[1] * scale, radii[2] * scale, radii[3] * scale};
  fillRadii(x, y, w, h, 0, r, resolve(color), style::Color());
}

void Painter::Effect(const std::shared_ptr<const scene::Effect>& effect, float x, float y, float w,
                     float h, float blur, const std::array<float, 4>& radii,
                     const std::array<std::array<float, 4>, 5>& params) {
  // Written as !(w > 0) so that NaN is rejected along with zero and negative sizes.
  if (!effect || !(w > 0) || !(h > 0)) return;
  scene::Op op;
  op.Kind = scene::kOpEffect;
  op.Rect = snapRect(x, y, w, h);
  op.Radii = {radii[0] * scale, radii[1] * scale, radii[2] * scale, radii[3] * scale};
  // Start names the slot the record will take, so nothing else may be appended to Effects before
  // AddEffect below. If add drops the op, the record is not appended either.
  op.Start = static_cast<int32_t>(s->Effects.size());
  const size_t before = s->Ops.size();
  add(op);
  if (s->Ops.size() == before) return;
  scene::EffectOp fx;
  fx.Effect = effect;
  fx.Blur = blur;
  fx.Params = params;
  s->AddEffect(std::move(fx));
}

// Ops from firstOp on were copied from prev, so their Start still indexes that scene's records. A
// record that is found is appended to s and the op renumbered to match; a non-empty glyph range
// moves by glyphShift.
void Painter::copyEffects(size_t firstOp, int64_t glyphShift) {
  for (size_t k = firstOp; k < s->Ops.size(); k++) {
    scene::Op& op = s->Ops[k];
    if (op.Kind != scene::kOpEffect) continue;
    const scene::EffectOp* from = prev->EffectOf(op);
    if (!from) {
      // Names no record: it must not name one of this scene's by chance.
      op.Start = -1;
      continue;
    }
    scene::EffectOp fx = *from;
    if (fx.Glyphs[0] != fx.Glyphs[1]) {
      fx.Glyphs[0] = static_cast<int32_t>(fx.Glyphs[0] + glyphShift);
      fx.Glyphs[1] = static_cast<int32_t>(fx.Glyphs[1] + glyphShift);
    }
    op.Start = s->AddEffect(std::move(fx));
  }
}

}  // namespace vesk::ui
