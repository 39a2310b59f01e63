// Handing background results to the UI thread. A result is applied only while
// the App lives and the operation that asked for it is still current: a
// cancelled or replaced operation writes nothing.
#ifndef APP_INTERNAL_APP_POST_LIVE_H_
#define APP_INTERNAL_APP_POST_LIVE_H_

#include <memory>
#include <utility>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/emby/backend.h"
#include "framework/base/context.h"

namespace orvan::app {

// Posts |fn|(App&) to the UI thread; it runs only when the App is still alive
// and |ctx| is not done by then.
template <typename F>
void postLive(App& app, const vesk::Context& ctx, F fn) {
  app.post([weak = app.weak_from_this(), ctx, fn = std::move(fn)]() mutable {
    std::shared_ptr<App> self = weak.lock();
    if (!self || ctx.Done()) return;
    fn(*self);
  });
}

// Posts |fn|(App&) to run while the App is alive, whatever became of the work.
template <typename F>
void postAlive(App& app, F fn) {
  app.post([weak = app.weak_from_this(), fn = std::move(fn)]() mutable {
    if (std::shared_ptr<App> self = weak.lock()) fn(*self);
  });
}

// A backend's item list as the shared records the pages hold.
inline ItemList shareItems(emby::ItemList items) {
  ItemList out;
  out.reserve(items.size());
  for (auto& it : items) out.push_back(std::make_shared<const emby::BaseItem>(std::move(it)));
  return out;
}

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_POST_LIVE_H_
