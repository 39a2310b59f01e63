// One-shot UI timers: each holds one host wake-up and runs inside the engine's
// event handling.
#include <algorithm>

#include "framework/base/deadline_timer.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/handler_depth.h"

namespace vesk::ui {

namespace {

void askWake(engine& e, const std::shared_ptr<timer>& t) {
  std::weak_ptr<timer> weak = t;
  uint32_t slot = e.slot, serial = e.serial;
  t->stop = e.h->wakeAt(t->at, [weak, slot, serial] {
    engine* en = engineAt(slot, serial);
    if (!en) return;
    // This timer's wake-up is spent, due or not.
    if (auto t = weak.lock()) t->stop = nullptr;
    en->runTimers(en->h->now());
  });
}

}  // namespace

std::function<void()> engine::schedule(std::chrono::nanoseconds delay, std::function<void()> fn) {
  if (closed || !h) return [] {};
  auto t = std::make_shared<timer>();
  // A delay beyond the clock's range waits for ever instead of wrapping into
  // the past.
  t->at = vesk::internal::SaturatingAdd(h->now(), delay);
  t->fn = std::move(fn);
  t->seq = ++timerSeq;
  timers.push_back(t);
  askWake(*this, t);
  std::weak_ptr<timer> weak = t;
  uint32_t s = slot, ser = serial;
  return [weak, s, ser] {
    engine* e = engineAt(s, ser);
    auto t = weak.lock();
    if (!e || !t) return;
    auto it = std::find(e->timers.begin(), e->timers.end(), t);
    if (it == e->timers.end()) return;
    e->timers.erase(it);
    if (t->stop) {
      auto stop = std::move(t->stop);
      t->stop = nullptr;
      stop();
    }
  };
}

void engine::runTimers(Time at_now) {
  // A timer scheduled by one that runs now waits for its own wake-up unless its
  // delay was negative: real time has moved on past |at_now| by then, and a
  // virtual clock must not make a zero delay run in the same call.
  const uint64_t before = timerSeq;
  for (;;) {
    if (closed) return;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const std::shared_ptr<timer>& t) {
      return t->seq <= before ? t->at <= at_now : t->at < at_now;
    });
    if (it == timers.end()) break;
    std::shared_ptr<timer> t = *it;
    timers.erase(it);
    if (t->stop) {
      auto stop = std::move(t->stop);
      t->stop = nullptr;
      stop();
    }
    {
      // A timer runs as an event handler: a window it closes finishes closing
      // once the timer returns, not under the framework code still running in
      // it (a drag's edge step tells the target it entered of the move next).
      handlerDepth guard(this);
      handle(t->fn);
    }
  }
  // A wake-up that fired before its timer was due (an early system timer, a clock
  // stepped back) is spent: ask again, or that timer would never run.
  for (const auto& t : timers) {
    if (!t->stop) askWake(*this, t);
  }
}

void engine::stopTimers() {
  for (const auto& t : timers) {
    if (t->stop) {
      auto stop = std::move(t->stop);
      t->stop = nullptr;
      stop();
    }
  }
  timers.clear();
}

}  // namespace vesk::ui
