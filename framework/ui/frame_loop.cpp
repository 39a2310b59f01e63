#include "framework/ui/frame_loop.h"

#include <algorithm>
#include <memory>

#include "framework/internal/reactive/owner.h"

namespace vesk::ui {

Time engine::time() const {
  if (inFrame || !h) return now;
  return h->now();
}

FrameLoop::FrameLoop(engine* en, std::function<bool(const Frame&)> f) : e(en), fn(std::move(f)) {
  // A loop made for a closed engine is gone from the start; any other is known
  // to the engine's list, so that closing the engine reaches it even while it
  // is stopped and a later Start never follows a freed engine.
  if (e && (e->closed || e->closing)) {
    e = nullptr;
    gone = true;
    return;
  }
  if (e) {
    if (!e->loops) e->loops = std::make_unique<frameLoops>(e);
    static_cast<frameLoops*>(e->loops.get())->all.push_back(this);
  }
}

FrameLoop::~FrameLoop() {
  if (self_) *self_ = nullptr;
  Stop();
  forget();
}

void FrameLoop::forget() {
  if (e && e->loops) {
    auto& all = static_cast<frameLoops*>(e->loops.get())->all;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }
  e = nullptr;
}

void FrameLoop::Start() {
  if (running || gone || !e) return;
  if (!e->loops) e->loops = std::make_unique<frameLoops>(e);
  auto* l = static_cast<frameLoops*>(e->loops.get());
  running = true;
  last = e->time();
  l->list.push_back(this);
  e->wake();
}

void FrameLoop::Stop() {
  if (!running) return;
  running = false;
  if (!e || !e->loops) return;
  auto* l = static_cast<frameLoops*>(e->loops.get());
  auto it = std::find(l->list.begin(), l->list.end(), this);
  if (it != l->list.end()) l->list.erase(it);
  std::replace(l->scratch.begin(), l->scratch.end(), this, static_cast<FrameLoop*>(nullptr));
}

void FrameLoop::dispose() {
  Stop();
  gone = true;
  forget();
}

void FrameLoop::disposeWithOwner() {
  if (!self_) self_ = std::make_shared<FrameLoop*>(this);
  std::shared_ptr<FrameLoop*> self = self_;
  reactive::OnCleanup([self] {
    if (*self) (*self)->dispose();
  });
}

namespace {

// Blanks the copy however the run is left, a raising callback included.
struct scratchClear {
  std::vector<FrameLoop*>& v;
  ~scratchClear() { v.clear(); }
};

}  // namespace

void frameLoops::run(Time now) {
  if (list.empty()) return;
  scratch.assign(list.begin(), list.end());
  scratchClear done{scratch};
  e->handle([this, now] {
    for (size_t i = 0; i < scratch.size(); i++) {
      FrameLoop* l = scratch[i];
      if (!l || !l->running) continue;
      auto delta = now - l->last;
      if (delta.count() < 0) delta = delta.zero();
      l->last = now;
      Frame f{now, std::chrono::duration_cast<std::chrono::nanoseconds>(delta)};
      if (!l->fn(f)) {
        // The callback may have stopped or destroyed the loop itself.
        if (scratch[i] == l) l->Stop();
      }
    }
  });
}

void frameLoops::dispose() {
  list.clear();
  for (FrameLoop* l : all) {
    l->running = false;
    l->gone = true;
    l->e = nullptr;
  }
  all.clear();
  std::vector<FrameLoop*>().swap(scratch);
}

}  // namespace vesk::ui
