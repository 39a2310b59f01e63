// One listener list per event. Adding returns a remover; firing calls a snapshot
// of the list, in registration order, taken before any callback runs.
//
// THREAD-SAFETY: every member may be called from any thread. The mutex is held
// only to add, remove, snapshot or count; callbacks run unlocked on the firing
// thread, so a callback may add or remove listeners of its own list.
#ifndef FRAMEWORK_LISTENERS_H_
#define FRAMEWORK_LISTENERS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vesk {

template <typename... Args>
class listeners {
 public:
  using Fn = std::function<void(Args...)>;

  listeners() : state_(std::make_shared<State>()) {}
  listeners(const listeners&) = delete;
  listeners& operator=(const listeners&) = delete;

  // The remover may be called any number of times, also after the list's owner
  // is gone.
  std::function<void()> add(Fn fn, bool once = false) {
    uint64_t id;
    {
      std::lock_guard lock(state_->mu);
      id = ++state_->next;
      state_->list.push_back({id, std::move(fn), once});
    }
    std::weak_ptr<State> weak = state_;
    return [weak, id] {
      if (auto s = weak.lock()) Remove(*s, id);
    };
  }

  void remove(uint64_t id) { Remove(*state_, id); }

  // Copies the callbacks in order and drops the once-listeners.
  std::vector<Fn> snapshot() {
    std::lock_guard lock(state_->mu);
    std::vector<Fn> out;
    if (state_->list.empty()) return out;
    out.reserve(state_->list.size());
    std::vector<Entry> kept;
    for (Entry& e : state_->list) {
      out.push_back(e.fn);
      if (!e.once) kept.push_back(std::move(e));
    }
    state_->list = std::move(kept);
    return out;
  }

  size_t len() const {
    std::lock_guard lock(state_->mu);
    return state_->list.size();
  }

  void fire(Args... args) {
    for (Fn& fn : snapshot()) fn(args...);
  }

 private:
  struct Entry {
    uint64_t id;
    Fn fn;
    bool once;
  };
  struct State {
    mutable std::mutex mu;
    uint64_t next = 0;    // Guarded by mu.
    std::vector<Entry> list;  // Guarded by mu.
  };

  static void Remove(State& s, uint64_t id) {
    std::lock_guard lock(s.mu);
    for (auto it = s.list.begin(); it != s.list.end(); ++it) {
      if (it->id == id) {
        s.list.erase(it);
        return;
      }
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace vesk

#endif  // FRAMEWORK_LISTENERS_H_
