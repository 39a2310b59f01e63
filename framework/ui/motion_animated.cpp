/*
 * Drives a shared float toward new targets and publishes each step to a reactive signal. Animate
 * retargets a track and publishes its value at once, while Play stores a keyframe sequence that
 * replaces the track until it ends or a later animate or settle drops it. The frame loop calls
 * step, which advances whichever of the two is active and returns whether it needs more frames.
 * The engine is looked up through live() before use, so a value still answers after its window has
 * closed, but then nothing steps it.
 */
#include "framework/ui/motion_animated.h"

#include <algorithm>
#include <cmath>

#include "framework/base/misuse.h"
#include "framework/internal/reactive/runtime.h"
#include "framework/ui/bindings.h"

namespace vesk::ui {

namespace {

void check(float x, const Animation& a) {
  if (!std::isfinite(x)) throw Misuse("ui: animation values must be finite");
  if (a.Duration.count() < 0 || a.Delay.count() < 0) throw Misuse("ui: animation durations must not be negative");
  // A zero duration selects the spring, so the spring is validated only then. The result is
  // dropped because the call is made for what it throws.
  if (a.Duration.count() == 0) (void)a.Spring.physics();
}

}  // namespace

Animated NewAnimated(float initial, const Animation& a) {
  check(initial, a);
  engine* e = currentContext()->e;
  if (!e)
    throw Misuse(
        "ui.NewAnimated called outside a window: make animated values while a view is made or while the "
        "window's handlers and effects run");
  Animated out;
  out.s_ = std::make_shared<animatedState>();
  animatedState* s = out.s_.get();
  s->slot = e->slot;
  s->serial = e->serial;
  s->a = a;
  s->cur = a;
  s->val = reactive::NewSignalFunc(initial, [](const float& p, const float& q) { return p == q; });
  const double v[1] = {initial};
  s->tr = track::make(v, e->time());
  // The loop captures a raw pointer because the state owns the loop; a shared pointer here would
  // be a cycle that frees neither.
  s->loop = std::make_unique<FrameLoop>(e, [s](const Frame& f) { return s->step(f); });
  if (reactive::CurrentOwner()) s->loop->disposeWithOwner();
  return out;
}

Animated AnimateTo(std::function<float()> fn, const Animation& a) {
  // Read untracked so that the code calling AnimateTo does not come to depend on what fn reads;
  // the watch below does the following.
  const float first = reactive::Untrack([&] { return fn(); });
  Animated v = NewAnimated(first, a);
  // The state owns this watch, so the callback holds it weakly for the same reason as the loop.
  std::weak_ptr<animatedState> weak = v.s_;
  const Animation anim = a;
  v.state()->watch = Watch(std::move(fn), [weak, anim](const float& now, const float&) {
    if (auto s = weak.lock()) s->animate(now, anim);
  });
  return v;
}

float Animated::Get() const { return s_->val.Get(); }
float Animated::Peek() const { return s_->val.Peek(); }
void Animated::Set(float x) const { s_->animate(x, s_->a); }
void Animated::Animate(float x, const Animation& a) const { s_->animate(x, a); }

void Animated::Play(std::vector<Keyframe> frames, const KeyframeOptions& options) const {
  if (frames.empty()) throw Misuse("ui: a keyframe sequence needs at least one keyframe");
  for (const auto& k : frames) {
    if (!std::isfinite(k.Value)) throw Misuse("ui: animation values must be finite");
    if (k.At.count() < 0) throw Misuse("ui: animation durations must not be negative");
  }
  if (options.Delay.count() < 0 || options.RepeatDelay.count() < 0)
    throw Misuse("ui: animation durations must not be negative");
  // Stable, so keyframes with the same At keep the order they were given in.
  std::stable_sort(frames.begin(), frames.end(), [](const Keyframe& p, const Keyframe& q) { return p.At < q.At; });
  animatedState* s = s_.get();
  engine* e = s->live();
  const Time now = e ? e->time() : s->tr.at;
  s->seq = sequence{std::move(frames), options, now + options.Delay, s->val.Peek()};
  if (e && s->loop) s->loop->Start();
}

engine* animatedState::live() const { return engineAt(slot, serial); }

bool animatedState::reduced(bool non_motion) const {
  engine* e = live();
  if (!e) return false;
  // NonMotion exempts an animation from reduceMotion but not from instant.
  return (e->reduceMotion && !non_motion) || e->instant;
}

void animatedState::publish(float x) {
  val.Set(x);
  if (painted) painted(x);
}

void animatedState::settle(float x) {
  seq.reset();
  const double v[1] = {x};
  engine* e = live();
  // A fresh track at rest on x also discards any velocity and any pending delayed target.
  tr = track::make(v, e ? e->time() : tr.at);
  publish(x);
  if (loop) loop->Stop();
}

void animatedState::animate(float x, const Animation& anim) {
  check(x, anim);
  engine* e = live();
  const Time now = e ? e->time() : tr.at;
  if (seq) {
    // A sequence draws the value without the track, which still stands where
    // it was before the sequence played: the new motion starts from what is
    // shown instead of jumping back there.
    const double shown[1] = {val.Peek()};
    tr = track::make(shown, now);
    seq.reset();
  }
  if (reduced(anim.NonMotion)) {
    settle(x);
    return;
  }
  const double v[1] = {x};
  const bool moving = tr.to(v, now, anim);
  // Applied after the retarget so that it replaces the velocity carried over, and only when there
  // is a spring motion to use it.
  if (anim.Duration.count() == 0 && anim.Spring.Velocity != 0 && (tr.moving || tr.pending))
    tr.velocity[0] = anim.Spring.Velocity;
  cur = anim;
  publish(static_cast<float>(tr.value[0]));
  // The target is recorded even when no loop can run; the value then stays where it was last
  // shown.
  if (!e || !loop || loop->Gone()) return;
  if (moving) {
    loop->Start();
  } else {
    loop->Stop();
  }
}

bool animatedState::step(const Frame& f) {
  if (!seq) {
    tr.advance(f.Now);
    if (reduced(cur.NonMotion)) {
      // A target still waiting out its delay is the newest one, so it wins over the track's
      // current target.
      settle(static_cast<float>(tr.pending ? tr.pendingTo[0] : tr.target[0]));
      return false;
    }
    publish(static_cast<float>(tr.value[0]));
    return tr.moving || tr.pending;
  }
  if (reduced(seq->options.NonMotion)) {
    settle(seq->finalValue());
    return false;
  }
  const auto smp = seq->at(f.Now);
  if (!smp.final) {
    publish(smp.value);
    return true;
  }
  // Settling also moves the track to the end value, so a later motion starts from there.
  settle(smp.value);
  return false;
}

}  // namespace vesk::ui
