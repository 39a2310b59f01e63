// Closing a window's engine: everything the window made is disposed, and the
// tables are emptied so that nothing a late callback reaches still refers to
// the window's nodes.
#include "framework/base/log.h"
#include "framework/ui/engine.h"
#include "framework/ui/scrolling.h"

namespace vesk::ui {

void engine::close() {
  if (closed) return;
  if (inFrame || handling > 0) {
    // The frame's end, or the outermost event's return, finishes it.
    closing = true;
    return;
  }
  closed = true;
  closing = false;
  if (gesture && gesture->active()) gesture->escape();
  stopLanguage();
  if (owner) {
    try {
      owner.Dispose();
    } catch (const std::exception& ex) {
      log::Printf("ui: disposing the view failed: {}", ex.what());
    }
  }
  for (layer& l : layers) {
    l.open = false;
    if (l.owner && *l.owner) l.owner->Dispose();
  }
  layers.clear();
  stopTimers();
  if (loops) {
    loops->dispose();
    loops.reset();
  }
  if (scrollSys) {
    // A state listed here may have been bound in another window since.
    for (const auto& s : scrollSys->states) {
      if (s && engineAt(s->el.slot, s->el.serial) == this) s->el = Element{};
    }
    scrollSys->states.clear();
  }
  unregisterEngine(this);
  // The extensions go one by one while the nodes still exist: a widget's
  // clean-up may still look at its node.
  for (auto& x : ext) x.reset();
  ext.clear();
  nodes.clear();
  texts.clear();
  tcache.clear();
  keys.clear();
  clips.clear();
  inks.clear();
  free.clear();
  retired.clear();
  tightDirty.clear();
  cur = scene::Scene{};
  prev = scene::Scene{};
}

}  // namespace vesk::ui
