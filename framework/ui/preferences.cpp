// The system's accessibility preferences in the engine, and custom paint that
// reads interaction state.
#include "framework/ui/engine.h"
#include "framework/ui/painter.h"

namespace vesk::ui {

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

bool Painter::Pressed() {
  if (id == 0 || !e) return false;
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

}  // namespace vesk::ui
