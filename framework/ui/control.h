// Show and For: regions that keep their group's content in step with reactive
// state without re-running the view.
#ifndef FRAMEWORK_UI_CONTROL_H_
#define FRAMEWORK_UI_CONTROL_H_

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"
#include "framework/ui/regions.h"

namespace vesk::ui {

// Called with the list group after every For application (tab bars and segmented
// choices install one); empty by default.
std::function<void(engine&, nodeID)>& listPlacedHook();

// A watch that disposes itself once |guard| fails. The watch's own handle is kept
// where compute reads it once set: its first run happens inside NewWatch.
template <typename G, typename R, typename A, typename Eq>
reactive::Watch watchWhile(G guard, R read, A apply, Eq equal) {
  using T = std::decay_t<decltype(read())>;
  auto self = std::make_shared<reactive::internal::node*>(nullptr);
  auto w = reactive::NewWatch(
      [self, guard = std::move(guard), read = std::move(read)]() -> T {
        if (*self && !guard()) {
          reactive::internal::disposeNode(*self);
          return T{};
        }
        return read();
      },
      std::move(apply), std::move(equal));
  *self = w.raw();
  return w;
}

// How a Show condition is read.
template <typename C>
auto boolReader(C&& cond) {
  using D = std::decay_t<C>;
  if constexpr (std::same_as<D, reactive::Memo<bool>> || std::same_as<D, reactive::Signal<bool>>) {
    D src = cond;
    return std::pair{std::function<bool()>([src] { return src.Get(); }), true};
  } else if constexpr (std::invocable<D>) {
    auto memo = reactive::NewMemo(std::function<bool()>(std::forward<C>(cond)));
    return std::pair{std::function<bool()>([memo] { return memo.Get(); }), true};
  } else {
    bool v = anyBool(std::any(cond));
    return std::pair{std::function<bool()>([v] { return v; }), false};
  }
}

// Builds |then| while the condition holds, else |otherwise| (when given).
template <typename C>
Element Show(C&& cond, std::function<void()> then, std::function<void()> otherwise = nullptr) {
  Element g = add(kGroup, "ui.Show");
  Context c = *currentContext();
  auto [read, dynamic] = boolReader(std::forward<C>(cond));
  auto branch = [c, g, then, otherwise](bool v) mutable {
    const auto& f = v ? then : otherwise;
    if (f) in(c, g.id, 0, f);
  };
  if (!dynamic) {
    branch(read());
    return g;
  }
  watchWhile([g] { return g.node() != 0; }, read,
             [g, branch](bool now, bool) mutable {
               engine* e = g.eng();
               if (!e || !g.node()) return;
               e->noteRebuiltLeaving(g.id);
               e->clearGroup(g.id);
               branch(now);
             },
             [](bool a, bool b) { return a == b; });
  return g;
}

// Item equality: the item type's ==, pointers by identity.
template <typename T>
bool sameItem(const T& a, const T& b) {
  return a == b;
}

template <typename T>
struct forRow {
  nodeID group = 0;
  uint32_t gen = 0;
  reactive::Owner owner;
  T item;
  uint64_t pass = 0;
  // Nothing of the row went when it began to leave: only such a row comes back.
  bool whole = true;
  // Nodes it held then: parts whose exits end first go before the row does.
  size_t held = 0;
};

// Binds a list source for For and the list views: a plain list is applied once;
// a function, Signal or Memo of a list is watched while |guard| holds, and every
// recomputation applies.
template <typename S, typename G, typename A>
void bindItems(S&& items, G guard, A apply) {
  using D = std::decay_t<S>;
  if constexpr (std::invocable<D>) {
    watchWhile(std::move(guard), D(std::forward<S>(items)),
               [apply](const auto& now, const auto&) { apply(now); }, nullptr);
  } else if constexpr (requires(const D& d) { d.Get(); }) {
    D src = items;
    // The watch passes a pointer to the source's own list, read and applied in
    // the same run, so a change does not copy the whole list.
    watchWhile(std::move(guard), [src] { return &src.Get(); },
               [apply](const auto* now, const auto*) {
                 if (now) apply(*now);
               },
               nullptr);
  } else {
    apply(items);
  }
}

namespace internal {

template <typename S>
struct listOf {
  using type = S;
};
template <typename S>
  requires std::invocable<S>
struct listOf<S> {
  using type = std::decay_t<std::invoke_result_t<S>>;
};
template <typename L>
struct listOf<reactive::Signal<L>> {
  using type = L;
};
template <typename L>
struct listOf<reactive::Memo<L>> {
  using type = L;
};

template <typename T, typename K>
struct forState {
  Context c;
  Element group;
  // Rows live in the map nodes, so pointers to them survive rehashing and moves
  // between the two maps (extract and insert).
  std::unordered_map<K, forRow<T>> rows;
  std::unordered_map<K, forRow<T>> leaving;
  // Rows met in the current pass carry its number: no set of seen keys to fill.
  uint64_t pass = 0;
  std::function<K(const T&)> key;
  std::function<void(const T&)> build;
  std::vector<forRow<T>*> order;
  bool dropped = false;

  void drop() {
    for (auto* m : {&rows, &leaving}) {
      for (auto& [k, r] : *m) {
        if (r.owner) r.owner.Dispose();
      }
      m->clear();
    }
    dropped = true;
  }

  // Whether the row's node is no longer the one built for it.
  static bool gone(engine& e, const forRow<T>& r) {
    const node& N = e.n(r.group);
    return N.gen != r.gen || (N.flags & kRetired);
  }

  static size_t countIn(engine& e, nodeID id) {
    size_t n = 1;
    for (nodeID c = e.nodes[id].first; c; c = e.nodes[c].next) n += countIn(e, c);
    return n;
  }

  // Nodes in the row that already leave: content its regions replaced before.
  static void leavingIn(engine& e, nodeID id, std::vector<nodeID>& out) {
    for (nodeID c = e.nodes[id].first; c; c = e.nodes[c].next) {
      if (e.nodes[c].flags & kLeaving) out.push_back(c);
      leavingIn(e, c, out);
    }
  }

  // Without motion nothing plays an exit: the row's node goes now.
  bool leave(engine& e, forRow<T>& r) {
    const size_t retired = e.retired.size();
    std::vector<nodeID> replaced;
    leavingIn(e, r.group, replaced);
    if (e.depart(r.group)) {
      // Kept while it plays its exit: its owner goes when the node does.
      e.x(r.group).owner = r.owner;
      // Parts without an exit of their own were removed at once, and the
      // regions among them stopped: brought back, the row would lack them.
      r.whole = e.retired.size() == retired;
      // Taking the row back takes back every leaving node down to the first
      // that is not leaving; replaced content reached that way would show
      // again next to what replaced it.
      for (nodeID k : replaced) {
        if (!r.whole) break;
        nodeID a = e.nodes[k].parent;
        while (a != r.group && (e.nodes[a].flags & kLeaving)) a = e.nodes[a].parent;
        if (a == r.group) r.whole = false;
      }
      r.held = countIn(e, r.group);
      return true;
    }
    r.owner.Dispose();
    return false;
  }

  forRow<T>* makeRow(engine& e, const K& k, const T& item) {
    forRow<T>& r = rows.try_emplace(k).first->second;
    r.owner = reactive::NewRoot();
    r.item = item;
    nodeID g = group.id;
    r.group = e.alloc(kGroup);
    r.gen = e.n(r.group).gen;
    e.insert(g, r.group, 0);
    e.setNodeKey(r.group, elementKey::Of(k));
    try {
      r.owner.Run([&] { in(c, r.group, 0, [&] { build(item); }); });
    } catch (...) {
      reactive::Untrack([&] {
        r.owner.Dispose();
        e.remove(r.group);
      });
      rows.erase(k);
      throw;
    }
    return &r;
  }

  void apply(const std::vector<T>& items) {
    engine* ep = group.eng();
    if (!ep || !group.node()) return;
    engine& e = *ep;
    const nodeID g = group.id;
    if (items.empty() && !rows.empty() && leaving.empty() && !(e.motion && (e.hasExit || e.matches))) {
      // Emptying with no exits and no flights that may take off from a row:
      // detach every row at once, no relinking.
      for (nodeID u = e.under; u; u = e.nodes[u].parent) {
        if (u == g) {
          e.under = g;
          break;
        }
      }
      // All rows leave before any user code runs; they retire in node order,
      // which is near memory order.
      std::vector<nodeID> gone;
      gone.reserve(rows.size());
      for (nodeID k = e.nodes[g].first; k;) {
        nodeID next = e.nodes[k].next;
        e.nodes[k].parent = e.nodes[k].prev = e.nodes[k].next = 0;
        gone.push_back(k);
        k = next;
      }
      e.nodes[g].first = e.nodes[g].last = 0;
      for (nodeID k : gone) e.retire(k);
      for (auto& [key, r] : rows) r.owner.Dispose();
      rows.clear();
      e.mark(g, 0xD);
      return;
    }
    const uint64_t now = ++pass;
    order.clear();
    if (!items.empty()) rows.reserve(items.size());
    for (const T& item : items) {
      K k = key(item);
      forRow<T>* r = nullptr;
      if (auto it = rows.find(k); it != rows.end()) {
        if (it->second.pass == now) continue;  // the first item with a key wins
        r = &it->second;
        if (gone(e, *r)) {
          // Its node went with an enclosing row that played its exit: the id
          // may be another node's by now.
          r->owner.Dispose();
          rows.erase(it);
          r = nullptr;
        }
      } else if (auto lt = leaving.find(k); lt != leaving.end()) {
        auto back = leaving.extract(lt);
        forRow<T>& b = back.mapped();
        const node& N = e.n(b.group);
        const bool rebuilt = e.ext[b.group] && e.ext[b.group]->rebuiltLeaving;
        if (b.whole && !rebuilt && !gone(e, b) && (N.flags & kLeaving) && sameItem(b.item, item) &&
            countIn(e, b.group) == b.held) {
          if (e.ext[b.group]) e.ext[b.group]->owner = reactive::Owner{};
          r = &rows.insert(std::move(back)).position->second;
          // Mid-exit: the row turns back from the look it shows now.
          if (e.motion) e.motion->revive(e, r->group);
        }
      }
      if (r && !sameItem(r->item, item)) {
        r->owner.Dispose();
        e.remove(r->group);
        rows.erase(k);
        r = nullptr;
      }
      if (!r) r = makeRow(e, k, item);
      r->pass = now;
      order.push_back(r);
    }
    std::erase_if(leaving, [&](const auto& kv) {
      const node& N = e.n(kv.second.group);
      return N.gen != kv.second.gen || (N.flags & kRetired);
    });
    for (auto it = rows.begin(); it != rows.end();) {
      if (it->second.pass == now) {
        ++it;
        continue;
      }
      auto next = std::next(it);
      if (gone(e, it->second)) {
        it->second.owner.Dispose();
        rows.erase(it);
      } else if (leave(e, it->second)) {
        // Kept in the leaving map, the row is this list's to take back.
        e.noteRebuiltLeaving(g);
        leaving.insert(rows.extract(it));
      } else {
        rows.erase(it);
      }
      it = next;
    }
    // Fewest moves: a row moves only when its next live sibling is not the row
    // that must follow it.
    // A row moved among its siblings keeps its ancestors, which already carry
    // its pending bits: the parent is marked once for all such moves.
    nodeID want = 0;
    bool moved = false;
    for (size_t i = order.size(); i-- > 0;) {
      nodeID nd = order[i]->group;
      nodeID next = e.nodes[nd].next;
      while (next && (e.nodes[next].flags & kLeaving)) next = e.nodes[next].next;
      if (e.nodes[nd].parent != g) {
        e.unlink(nd);
        e.insert(g, nd, want);
        e.stats.Moved++;
      } else if (next != want) {
        e.detach(nd);
        e.link(g, nd, want);
        e.stats.Moved++;
        moved = true;
      }
      want = nd;
    }
    if (moved) e.mark(g, kDirtyLayout | kDirtyPaint | kDirtyAccess);
    e.settleLeaving(g);
    if (listPlacedHook()) listPlacedHook()(e, g);
  }
};

}  // namespace internal

// One row per distinct key of the items, reused while its item is unchanged.
// Keys need == and std::hash; duplicate keys show the first item only.
template <typename S, typename KeyFn, typename RowFn>
Element For(S&& items, KeyFn key, RowFn row) {
  using T = typename internal::listOf<std::decay_t<S>>::type::value_type;
  using K = std::decay_t<std::invoke_result_t<KeyFn, const T&>>;
  Element g = add(kGroup, "ui.For");
  auto st = std::make_shared<internal::forState<T, K>>();
  st->c = *currentContext();
  st->group = g;
  st->key = std::move(key);
  st->build = std::move(row);
  if (reactive::CurrentOwner()) {
    reactive::OnCleanup([st] {
      if (!st->dropped) st->drop();
    });
  } else {
    keepWithOwner(st);
  }
  internal::forState<T, K>* raw = st.get();
  bindItems(
      std::forward<S>(items),
      [raw] {
        if (raw->group.node()) return true;
        raw->drop();
        return false;
      },
      [raw](const std::vector<T>& now) { raw->apply(now); });
  return g;
}

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_CONTROL_H_
