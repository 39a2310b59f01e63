// The depth of handlers running in an engine, for code that runs the
// program's handlers (events, timers).
//
// THREAD-SAFETY: the engine's UI thread only.
#ifndef FRAMEWORK_UI_HANDLER_DEPTH_H_
#define FRAMEWORK_UI_HANDLER_DEPTH_H_

#include "framework/ui/engine.h"

namespace vesk::ui {

// Counts a handler running while it lives. A window a handler closes only
// starts closing; the last handler to return finishes it, once the framework
// code around the handlers has stepped out (also when a handler throws).
struct handlerDepth {
  engine* e;
  explicit handlerDepth(engine* x) : e(x) { ++e->handling; }
  ~handlerDepth() {
    if (--e->handling == 0 && e->closing && !e->inFrame && !e->closed) e->close();
  }
  handlerDepth(const handlerDepth&) = delete;
  handlerDepth& operator=(const handlerDepth&) = delete;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_HANDLER_DEPTH_H_
