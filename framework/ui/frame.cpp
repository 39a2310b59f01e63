// The frame cycle: wake, the skip test, the frame pipeline and its end step.
#include <cmath>

#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/language.h"
#include "framework/ui/scrolling.h"

namespace vesk::ui {

namespace {

// Runs the end-of-frame step however the frame is left, raised errors included.
class frameEnd {
 public:
  explicit frameEnd(engine* e, void (engine::*fn)()) : e_(e), fn_(fn) {}
  ~frameEnd() {
    if (e_) (e_->*fn_)();
  }
  frameEnd(const frameEnd&) = delete;
  frameEnd& operator=(const frameEnd&) = delete;

 private:
  engine* e_;
  void (engine::*fn_)();
};

bool sizeDiffers(float a, float b) { return std::isnan(a) || std::isnan(b) || a != b; }

// Lets go of a layout scratch list grown for a long run of children once two
// frames in a row did without it.
void trimScratch(engine& e) {
  if (e.kidsBuf.capacity() > 64) {
    if (++e.kidsIdle >= 2) {
      // Swapped with empty vectors: assigning {} keeps the capacity.
      std::vector<kid>().swap(e.kidsBuf);
      std::vector<flexLine>().swap(e.linesBuf);
      e.kidsIdle = 0;
    }
  } else {
    e.kidsIdle = 0;
  }
}

}  // namespace

void engine::mount(const std::function<void()>& view) {
  owner = reactive::NewDetached();
  followLanguage(*this);
  owner.Run([&] {
    Context c{this, root, 0, slot, serial};
    contextScope in(&c);
    // Disposing the engine's owner disposes the view's root owner with it.
    auto built = std::make_shared<reactive::Owner>();
    reactive::OnCleanup([built] {
      if (*built) built->Dispose();
    });
    auto locale = reactive::NewMemo([this] { return Locale(ctx); });
    reactive::NewEffect([this, built, locale, view] {
      locale.Get();
      // A view that never read the locale in its body shows nothing that a new
      // locale changes.
      if (*built && !langInBody) return;
      const bool visible = focusVisible;
      nodePath path;
      if (*built) {
        if (focused) path = pathOf(focused);
        instant = true;
        wake();
        reactive::Untrack([&] {
          built->Dispose();
          while (nodeID k = n(root).first) remove(k);
        });
      }
      langInBody = false;
      *built = reactive::NewRoot();
      built->Run([&] {
        Context again{this, root, 0, slot, serial};
        contextScope scope(&again);
        view();
      });
      if (path.ok) {
        reactive::Untrack([&] {
          nodeID k = at(path.layer, path.steps);
          if (k && (n(k).flags & kFocusable)) setFocus(k, visible);
        });
      }
    });
  });
}

void engine::wake() {
  if (closed || closing || !h) return;
  if (!inFrame && unpace) unpace();
  if (asked) return;
  asked = true;
  if (!inFrame) h->requestFrame();
}

void engine::frameAhead() {
  if (!inFrame || ahead || closing || !h) return;
  auto* fa = dynamic_cast<frameAheadHost*>(h);
  if (!fa || !fa->frameAhead()) return;
  if (auto* ws = dynamic_cast<windowStateHost*>(h); ws && ws->occluded()) return;
  ahead = true;
  h->requestFrame();
}

bool engine::moves() const { return (loops && loops->running()) || !moving.empty(); }

bool engine::gliding() const { return scrollSys && !scrollSys->wheels.empty(); }

bool engine::layersDirty() const {
  for (const layer& l : layers) {
    if (l.waits || !l.root || l.root >= nodes.size()) continue;
    if (nodes[l.root].dirty & kFrameDirty) return true;
  }
  return false;
}

bool engine::dirty() const {
  return (nodes[root].dirty & kFrameDirty) || !tightDirty.empty() || sizeDiffers(width, laidW) ||
         sizeDiffers(height, laidH) || restack || layersDirty();
}

bool engine::needsFrame() const {
  return !beforeLayout.empty() || !tightDirty.empty() || restack ||
         (nodes[root].dirty & kFrameDirty) || sizeDiffers(width, laidW) ||
         sizeDiffers(height, laidH) || (access && accessDirty) || (loops && loops->running()) || !moving.empty() ||
         !nextPaint.empty() || layersDirty() || gliding();
}

bool engine::skippable() const {
  if ((nodes[root].dirty & kFrameDirty) || !tightDirty.empty()) return false;
  if (sizeDiffers(width, laidW) || sizeDiffers(height, laidH)) return false;
  if (restack || layersDirty()) return false;
  if (prev.Width <= 0) return false;
  if (revealFocus || !beforeLayout.empty()) return false;
  if (gliding()) return false;
  if (corners && corners() != cornerR) return false;
  return true;
}

void engine::handle(const std::function<void()>& fn) {
  contextScope in(&ctx);
  reactive::Handle(fn);
}

void engine::afterPresent() {
  // The list may grow while it runs; index so appended callbacks run too.
  for (size_t i = 0; i < framed.size(); i++) {
    auto fn = framed[i];
    fn();
  }
}

void engine::endFrame() {
  inFrame = false;
  asked = false;
  counted = false;
  if (closing) {
    close();
    return;
  }
  if (closed || !needsFrame()) return;
  if (auto* ws = dynamic_cast<windowStateHost*>(h); ws && ws->occluded()) {
    held = true;
    return;
  }
  wake();
}

void engine::frame(Time wall) {
  asked = false;
  if (closed) return;
  contextScope in(&ctx);
  if (fstats) fstats->begin(*this);
  now = wall;
  if (styles.due()) {
    styles.sweep([this](const styleTable::MarkFn& used) {
      for (size_t i = 1; i < nodes.size(); i++) {
        const node& N = nodes[i];
        if (N.flags & kRetired) continue;
        used(N.base);
        used(N.app);
        used(N.style);
        used(N.rstyle);
        if (N.styled == 3 && ext[i]) {
          for (uint64_t item : ext[i]->layers) used(static_cast<uint32_t>(item));
        }
      }
    });
  }
  inFrame = true;
  ahead = false;
  frameEnd end(this, &engine::endFrame);
  if (focusLost) focusGone();
  if (loops) loops->run(wall);
  if (motion && !moving.empty()) motion->tick(*this, wall);
  if (gliding()) scrollSys->glideWheels(wall);
  if (!nextPaint.empty()) repaintAgain();
  if (moves()) frameAhead();
  if (skippable()) {
    // A skipped frame needed no layout either: it counts towards letting go.
    trimScratch(*this);
    if (accessDirty) tellAccess();
    updateTextInput();
    instant = false;
    themeFades.clear();
    return;
  }
  if (fstats) fstats->lap(0);
  stats.Frames++;
  counted = true;
  if (restack) {
    moved++;
    restack = false;
  }
  layout();
  if (closing) return;
  if (scrollSys && !scrollSys->states.empty()) scrollSys->sync(false);
  if (snap) {
    const std::shared_ptr<snapEngine> keep = snap;
    keep->laid();
  }
  if (fstats) fstats->lap(1);
  if (!beforeLayout.empty()) {
    // Taken first, so a callback may register one for the next frame.
    auto due = std::move(beforeLayout);
    beforeLayout.clear();
    for (auto& fn : due) fn();
    layout();
  }
  if (revealFocus) {
    revealFocus = false;
    if (focused) {
      reveal(focused);
      layout();
    }
  }
  instant = false;
  themeFades.clear();
  bool rehovered = false;
  uint64_t runs = 0;
  if (moved != hoverMoved) {
    runs = reactive::ReadStats().effect_runs;
    rehover();
    hoverMoved = moved;
    rehovered = true;
    layout();
  }
  paint();
  if (closing) return;
  if (fstats) fstats->lap(2);
  if (needsFrame()) frameAhead();
  h->present(prev);
  if (fstats) fstats->lap(3);
  if (gesture && gesture->active()) {
    auto g = gesture;
    g->over(pointer.X, pointer.Y);
  }
  if (!framed.empty()) handle([this] { afterPresent(); });
  if (scrollSys && !scrollSys->states.empty()) handle([this] { scrollSys->sync(true); });
  recycle();
  trimScratch(*this);
  if (!rehovered || moved != hoverMoved || hoverLost || reactive::ReadStats().effect_runs != runs) {
    rehover();
    hoverMoved = moved;
    hoverLost = false;
  }
  tellAccess();
  updateTextInput();
  if (fstats) fstats->end(*this);
}

nodeID engine::focusOutside(nodeID nd) {
  if (!alive(scopeFocus, scopeFocusGen)) return 0;
  for (nodeID a = scopeFocus; a; a = nodes[a].parent) {
    if (a == nd) return 0;
  }
  return scopeFocus;
}

void engine::focusGone() {
  focusLost = false;
  if (focused) return;
  if (alive(scopeFocus, scopeFocusGen) && setFocus(scopeFocus, false)) return;
  moveWithin(0);
  // The tooltip state still names the node that had the focus: the bubble it
  // showed for it goes now, and a node that takes over the id later is not
  // mistaken for it.
  tellFocusMoved(0, 0);
}



}  // namespace vesk::ui
