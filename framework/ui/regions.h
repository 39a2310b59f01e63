// Dynamic regions: a transparent group node whose whole content is built again,
// as a unit, whenever the region's effect reruns. A rebuild builds the new content
// completely in a temporary group before the old content is disposed and leaves,
// so a failing rebuild keeps the old content, and focus inside the region returns
// to the node at the same path.
#ifndef FRAMEWORK_UI_REGIONS_H_
#define FRAMEWORK_UI_REGIONS_H_

#include <cmath>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"

namespace vesk::ui {

// A widget that can take over the edit state (caret, selection, undo history)
// of the widget it replaces.
class editCarrier {
 public:
  virtual ~editCarrier() = default;
  virtual void carry(const std::shared_ptr<Widget>& previous) = 0;
};

struct dynamic {
  Context c;
  nodeID id = 0;
  Element group;
  reactive::Owner shown;
  reactive::Effect effect;
  bool hasEffect = false;
  bool tracked = false;

  bool stopped();
  void enter(const reactive::Owner& o, const std::function<void()>& fn);
  void run(const std::function<void()>& build);
};

std::shared_ptr<dynamic> newDynamic(bool tracked);

// Keeps a region's state as long as the current owner keeps its effect. With no
// current owner the effect lives until disposed, so the state is kept for good.
void keepWithOwner(std::shared_ptr<void> state);

// A region that rebuilds whenever anything its build read changes.
Element Dynamic(std::function<void()> build);

// The key comparison of DynamicOn: ==, except that keys which do not equal
// themselves (they hold a NaN) compare by their printed form.
template <typename K>
bool sameDynamicKey(const K& a, const K& b) {
  if (a == b) return true;
  if (a == a || b == b) return false;
  if constexpr (fmt::is_formattable<K>::value) {
    return fmt::format("{}", a) == fmt::format("{}", b);
  } else {
    // A key without a text form cannot be printed: a NaN in it always rebuilds.
    return false;
  }
}

// A region that rebuilds only when its key changes; the build's own reads are
// not tracked.
template <typename KeyFn, typename Build>
  requires std::invocable<KeyFn> && std::equality_comparable<std::invoke_result_t<KeyFn>>
Element DynamicOn(KeyFn key, Build build) {
  using K = std::decay_t<std::invoke_result_t<KeyFn>>;
  auto d = newDynamic(false);
  auto memo = reactive::NewMemoFunc(std::move(key), [](const K& a, const K& b) { return sameDynamicKey(a, b); });
  dynamic* raw = d.get();
  d->effect = reactive::NewEffect([raw, memo, build = std::move(build)] {
    if (raw->stopped()) return;
    K k = memo.Get();
    raw->run([&build, k] { build(k); });
  });
  d->hasEffect = true;
  keepWithOwner(d);
  return d->group;
}

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_REGIONS_H_
