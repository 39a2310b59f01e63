// The single entry point of surface events: zoom, layout-independent shortcuts,
// watchers and bookkeeping, then the handling by kind. Handlers may close the
// window or change the tree under the dispatch, so every step re-reads the
// engine and the close waits for the outermost return.
#include <algorithm>
#include <cmath>

#include "framework/ui/engine.h"
#include "framework/ui/handler_depth.h"

namespace vesk::ui {

namespace {

namespace k = platform::event_kind;

// Surface values come from the operating system: anything not finite counts as
// no position at all.
// Beyond the float range the conversion itself would be undefined.
float coord(double v) {
  return std::isfinite(v) && std::fabs(v) < 1e38 ? static_cast<float>(v) : std::nanf("");
}

}  // namespace

void engine::byPosition(platform::SurfaceEvent& ev) {
  auto known = std::find(byPos.begin(), byPos.end(), ev.PhysicalKey);
  switch (ev.Kind) {
    case k::kKeyDown:
      if (ev.Key == 0 && ev.PhysicalKey != 0 && (ev.Mods & 0xE)) {
        ev.Key = ev.PhysicalKey;
        // A key code appears at most once, so auto-repeat and key-ups that never
        // come cannot grow the list past the number of distinct keys.
        if (known == byPos.end()) byPos.push_back(ev.PhysicalKey);
      } else if (known != byPos.end() && !ev.Repeat) {
        byPos.erase(known);
      }
      break;
    case k::kKeyUp:
      if (known != byPos.end() && ev.Key == 0) {
        ev.Key = ev.PhysicalKey;
        byPos.erase(known);
      }
      break;
    case k::kFocusLost:
      byPos.clear();
      break;
    default:
      break;
  }
}

void engine::runAfterEvent() {
  auto due = std::move(afterEvent);
  afterEvent.clear();
  for (auto& fn : due) handle(fn);
}

bool engine::event(platform::SurfaceEvent ev) {
  // A closed engine has no nodes left to dispatch to.
  if (closed) return false;
  // Step out in reverse: the final steps run even when a handler throws.
  handlerDepth guard(this);
  contextScope in(&ctx);
  struct finalStep {
    engine* e;
    bool after = false;
    ~finalStep() {
      if (after && !e->closed && !e->closing) {
        try {
          e->runAfterEvent();
        } catch (...) {
          // Already unwinding or returning: the queue's own failure must not
          // replace the event's outcome.
        }
      }
      if (!e->inFrame && !e->closed && !e->closing && e->h && e->focused != e->textInput) e->updateTextInput();
    }
  } last{this};

  if (zoom && zoom->z != 1 && std::isfinite(zoom->z) && zoom->z > 0) {
    const double z = zoom->z;
    ev.X /= z;
    ev.Y /= z;
    ev.Width /= z;
    ev.Height /= z;
    if (ev.Precise) {
      ev.DX /= z;
      ev.DY /= z;
    }
  }
  if (ev.Kind == k::kKeyDown || ev.Kind == k::kKeyUp || ev.Kind == k::kFocusLost) byPosition(ev);
  if (ev.Kind == k::kFocusGained || ev.Kind == k::kFocusLost || ev.Kind == k::kShown ||
      ev.Kind == k::kHidden) {
    hiddenEvent(ev.Kind);
  }
  for (size_t i = 0; i < watchers.size(); i++) {
    auto w = watchers[i];
    w(ev);
  }
  last.after = !afterEvent.empty();

  if (ev.Kind == k::kPointerDown) byFinger = ev.Touch;
  if (ev.Kind == k::kKeyDown) byFinger = false;
  switch (ev.Kind) {
    case k::kPointerMove:
      if (pressed || pressLive) primaryStale = true;
      break;
    case k::kPointerDown:
    case k::kPointerUp:
    case k::kPressCancelled:
    case k::kKeyDown:
    case k::kKeyUp:
    case k::kRawKeyDown:
    case k::kTextInput:
    case k::kComposition:
    case k::kEditCommand:
    case k::kAccessibilityAction:
      accessUrgent = true;
      primaryStale = true;
      break;
    default:
      break;
  }
  if (ev.Kind == k::kPointerMove || ev.Kind == k::kPointerDown || ev.Kind == k::kPointerUp) {
    float p = std::isfinite(ev.Pressure) ? static_cast<float>(std::clamp(ev.Pressure, 0.0, 1.0)) : 0;
    if (p == 0 && (pressed || pressLive || ev.Kind == k::kPointerDown) && ev.Kind != k::kPointerUp) p = 0.5f;
    pressure = p;
    ptr = ev.Pointer;
    lastTouch = ev.Touch;
  }

  const float x = coord(ev.X), y = coord(ev.Y);
  // Buttons outside 0..2 stay "other": never negative, never huge.
  const int button = ev.Button < 0 || ev.Button > 1000 ? 1000 : static_cast<int>(ev.Button);
  const int clicks = ev.Clicks < 0 ? 0 : ev.Clicks > 1000 ? 1000 : static_cast<int>(ev.Clicks);
  auto other = [&]() -> bool {
    auto it = events.find(ev.Kind);
    if (it == events.end() || !it->second) return false;
    auto fn = it->second;
    return fn(ev);
  };
  switch (ev.Kind) {
    case k::kPointerMove:
      pointerMoved(ev.Mods, x, y);
      return false;
    case k::kPointerDown:
      pointerDown(button, clicks, ev.Mods, x, y);
      return false;
    case k::kPointerUp:
      pointerUp(button, ev.Canceled, ev.Mods, x, y);
      if (ev.Touch) {
        pointerIn = false;
        setHover(0);
      }
      return false;
    case k::kPressCancelled:
      endPress();
      return false;
    case k::kPointerLeft:
      pointerIn = false;
      setHover(0);
      return false;
    case k::kScroll: {
      setMods(ev.Mods);
      wheel = ScrollEvent{x, y, coord(ev.DX), coord(ev.DY), ev.Precise, ev.Momentum, ev.Phase, ev.Mods};
      return scroll(ev.Precise, x, y, wheel.DX, wheel.DY);
    }
    case k::kKeyDown: {
      const bool used = key(ev.Key, ev.Code, ev.PhysicalKey, ev.Mods, ev.Repeat);
      if (ev.Handled) *ev.Handled = used && !keyTypes;
      return used;
    }
    case k::kKeyUp: {
      bool used = false;
      if (ev.Key == platform::key::kSpace && spaceHeld) {
        spaceUp(true);
        used = true;
      }
      if (other()) used = true;
      return used;
    }
    case k::kModifiersChanged:
      setMods(ev.Mods);
      if (pointerIn && !pressed) track(pointer.X, pointer.Y);
      return false;
    case k::kRawKeyDown:
      return rawKey(ev.Code, ev.PhysicalKey, ev.Mods, ev.Repeat);
    case k::kTextInput:
      textEvent(ev);
      return false;
    case k::kComposition:
      return compositionEvent(ev);
    case k::kFocusGained:
    case k::kFocusLost:
      if (ev.Kind == k::kFocusLost) {
        endPress();
        setHover(0);
        spaceUp(false);
        setMods(0);
      }
      unfocused = ev.Kind == k::kFocusLost;
      updateTextInput();
      if (activeFn) {
        auto fn = activeFn;
        fn(ev.Kind == k::kFocusGained);
      }
      return false;
    case k::kAccessibilityRequested: {
      access = true;
      accessSent = false;
      live.reset();
      mark(root, kDirtyAccess);
      bool ready = laidW > 0 && !(n(root).dirty & kFrameDirty) && tightDirty.empty() && laidW == width &&
                   laidH == height && !restack;
      for (const layer& l : layers) {
        if (l.open && !l.waits && l.root && (nodes[l.root].dirty & kFrameDirty)) ready = false;
      }
      if (ready) {
        tellAccess();
      } else {
        wake();
      }
      return false;
    }
    case k::kAccessibilityAction:
      accessAction(ev);
      return true;
    case k::kShown:
      if (held) {
        held = false;
        wake();
      }
      return false;
    default:
      return other();
  }
}

}  // namespace vesk::ui
