// A headless window for motion tests: the test gives the view, frames are
// stepped by the test host's virtual clock.
#ifndef FRAMEWORK_UI_MOTION_TESTING_H_
#define FRAMEWORK_UI_MOTION_TESTING_H_

#include <chrono>
#include <functional>
#include <memory>

#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui::testing {

struct Window {
  TestHost host;
  std::unique_ptr<engine> e = std::make_unique<engine>(&host);
  Context c;
  explicit Window(const std::function<void()>& view) {
    e->width = 200;
    e->height = 100;
    e->mount(view);
    c.e = e.get();
    Frame();
  }
  void Step(int ms) {
    host.advance(std::chrono::milliseconds(ms));
    Frame();
  }
  void Frame() { e->frame(host.now()); }
  void Handle(const std::function<void()>& fn) { e->handle(fn); }
  void Hover(Element el, bool on) {
    Handle([&] { e->setState(el.id, kHovered, on); });
  }
  const cstyle& Shown(Element el) { return e->shownStyle(el.id); }
  bool Moving(Element el) { return e->n(el.id).flags & kAnimating; }
};

}  // namespace vesk::ui::testing

#endif  // FRAMEWORK_UI_MOTION_TESTING_H_
