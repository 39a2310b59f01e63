// Small input fixtures for the dispatch, pointer, key and focus tests: surface
// events built in one line and a text editor widget with switches.
#ifndef FRAMEWORK_UI_INPUT_TESTING_H_
#define FRAMEWORK_UI_INPUT_TESTING_H_

#include <string>
#include <vector>

#include "framework/internal/platform/surface_event.h"
#include "framework/ui/engine.h"
#include "framework/ui/layout_testing.h"

namespace vesk::ui::testing {

namespace ek = platform::event_kind;

inline platform::SurfaceEvent Ev(platform::SurfaceEventKind kind, double x = 0, double y = 0) {
  platform::SurfaceEvent e;
  e.Kind = kind;
  e.X = x;
  e.Y = y;
  return e;
}
inline platform::SurfaceEvent Down(double x, double y, int64_t button = 0, int64_t clicks = 1) {
  platform::SurfaceEvent e = Ev(ek::kPointerDown, x, y);
  e.Button = button;
  e.Clicks = clicks;
  return e;
}
inline platform::SurfaceEvent Up(double x, double y, int64_t button = 0) {
  platform::SurfaceEvent e = Ev(ek::kPointerUp, x, y);
  e.Button = button;
  return e;
}
inline platform::SurfaceEvent KeyDown(platform::Key k, platform::Modifiers m = 0, bool repeat = false) {
  platform::SurfaceEvent e = Ev(ek::kKeyDown);
  e.Key = k;
  e.PhysicalKey = k;
  e.Mods = m;
  e.Repeat = repeat;
  return e;
}
inline platform::SurfaceEvent KeyUp(platform::Key k, platform::Modifiers m = 0) {
  platform::SurfaceEvent e = Ev(ek::kKeyUp);
  e.Key = k;
  e.PhysicalKey = k;
  e.Mods = m;
  return e;
}
inline platform::SurfaceEvent Wheel(double x, double y, double dx, double dy, bool precise = false,
                                    platform::Modifiers m = 0) {
  platform::SurfaceEvent e = Ev(ek::kScroll, x, y);
  e.DX = dx;
  e.DY = dy;
  e.Precise = precise;
  e.Mods = m;
  return e;
}

// A text editor as the input code sees one.
class FakeEditor : public Widget, public textEditor {
 public:
  bool readOnly() override { return ro; }
  bool inputActive() override { return active; }
  scene::Rect caret() override { return caretRect; }
  bool ro = false;
  bool active = true;
  scene::Rect caretRect;
};

// A window whose nodes sit where a test puts them: every box is placed
// absolutely at (x, y) in its parent.
struct InputWin : Win {
  explicit InputWin(float w = 400, float h = 300) : Win(w, h) {}
  nodeID At(nodeID parent, float x, float y, float w, float h, cstyle s = {}) {
    s.Position = style::PositionMode::Absolute;
    s.Left = Px(x);
    s.Top = Px(y);
    s.Width = Px(w);
    s.Height = Px(h);
    return Box(parent, s);
  }
  nodeID Button(nodeID parent, float x, float y, float w, float h, std::vector<std::string>* log = nullptr,
                std::string name = "") {
    nodeID id = At(parent, x, y, w, h);
    e.n(id).flags |= kFocusable | kPointerTarget;
    e.x(id).onClick = [log, name] {
      if (log) log->push_back(name + " click");
    };
    return id;
  }
  bool Send(const platform::SurfaceEvent& ev) { return e.event(ev); }
};

}  // namespace vesk::ui::testing

#endif  // FRAMEWORK_UI_INPUT_TESTING_H_
