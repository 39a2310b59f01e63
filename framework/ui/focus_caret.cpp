// The caret blink of the focused editor (one timer per window, stopping after
// a stretch without typing) and the window's keyboard focus.
#include <chrono>

#include "framework/ui/engine.h"
#include "framework/ui/textselect.h"

namespace vesk::ui {

namespace {

constexpr std::chrono::milliseconds kHalfPeriod{530};
constexpr std::chrono::nanoseconds kBlinkFor{29'999'999'999};

}  // namespace

void engine::restartBlink(nodeID id) {
  if (!id || id != focused) return;
  if (blink.cancel) {
    auto c = std::move(blink.cancel);
    blink.cancel = nullptr;
    c();
  }
  if (blink.id != id || !blink.on) {
    blink.id = id;
    blink.on = true;
    mark(id, kDirtyRepaint);
  }
  blink.since = h ? h->now() : Time{};
  if (!unfocused) blink.cancel = schedule(kHalfPeriod, [this] { blinkTurn(); });
}

void engine::blinkTurn() {
  blink.cancel = nullptr;
  const nodeID id = blink.id;
  if (id && id == focused && !unfocused && id < nodes.size() && !(nodes[id].flags & kRetired)) {
    if (h && h->now() - blink.since > kBlinkFor) {
      // Left shown until the next restart.
      if (!blink.on) {
        blink.on = true;
        mark(id, kDirtyRepaint);
      }
      return;
    }
    blink.on = !blink.on;
    mark(id, kDirtyRepaint);
    blink.cancel = schedule(kHalfPeriod, [this] { blinkTurn(); });
    return;
  }
  blink.id = 0;
  blink.on = false;
}

void engine::setKeyboard(bool has) {
  if (focused) {
    mark(focused, kDirtyRepaint);
    // The selection of the focused node's scope shows as active or inactive.
    selScope* s = scopeOn(*this, focused);
    if (!s) s = scopeOfText(*this, focused);
    if (s) s->focus(has);
  }
  if (has && focused && focused == blink.id) {
    restartBlink(focused);
  } else if (!has && blink.cancel) {
    auto c = std::move(blink.cancel);
    blink.cancel = nullptr;
    c();
  }
}

}  // namespace vesk::ui
