// Selectors and sets: per-key answers, so that a change wakes only the computations
// that asked about a key whose answer changed.
//
// Each key some computation asks about gets its own boolean signal, its entry,
// which leaves the table when its last reader goes. A Selector follows a source of
// the current key with a pre-effect that runs ahead of every ordinary observer; a
// KeySet holds any number of members plus a whole-set version for Len. Both are
// shared handles. UI thread only.
#ifndef FRAMEWORK_INTERNAL_REACTIVE_SELECTOR_H_
#define FRAMEWORK_INTERNAL_REACTIVE_SELECTOR_H_

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/internal/reactive/effect.h"
#include "framework/internal/reactive/signal.h"

namespace vesk::reactive {

// The valueless record: a signal of it changes only through Notify.
struct Empty {
  friend bool operator==(const Empty&, const Empty&) = default;
};

namespace internal {

template <typename K>
struct entryTable;

// A key's entry: a boolean signal that leaves its table with its last reader.
template <typename K>
struct entryNode final : signalNode<bool> {
  entryNode(entryTable<K>* t, K k, bool answer)
      : signalNode<bool>(answer, equality<bool>::Default()), table(t), key(std::move(k)) {
    this->hasUnwatched = true;
    this->status |= kOwnedWrite;
  }
  void unwatched() override;

  // Cleared when the table goes first.
  entryTable<K>* table;
  K key;
};

template <typename K>
struct entryTable {
  entryTable() = default;
  entryTable(const entryTable&) = delete;
  entryTable& operator=(const entryTable&) = delete;
  ~entryTable() {
    for (auto& [key, e] : map) e->table = nullptr;
  }

  entryNode<K>* entry(const K& key, bool answer) {
    auto it = map.find(key);
    if (it != map.end()) return it->second.get();
    auto e = AdoptRef(new entryNode<K>(this, key, answer));
    entryNode<K>* raw = e.get();
    map.emplace(key, std::move(e));
    return raw;
  }
  // Writes the entry of |key| when it has one.
  void write(const K& key, bool answer) {
    auto it = map.find(key);
    if (it != map.end()) it->second->set(answer);
  }

  std::unordered_map<K, Ref<entryNode<K>>> map;
};

template <typename K>
void entryNode<K>::unwatched() {
  entryTable<K>* t = table;
  if (t == nullptr) return;
  auto it = t->map.find(key);
  if (it == t->map.end() || it->second.get() != this) return;
  table = nullptr;
  // Drops the table's reference; the departing link's keeps this entry alive until
  // the callback has returned.
  t->map.erase(it);
}

// Whether a tracked read made now is recorded. A computation disposed during its
// own run records none, and an entry made for it would never lose a last reader
// and leave its table.
inline bool observing() {
  const node* obs = rt.observer;
  return obs != nullptr && !(obs->flags & kDisposed);
}

template <typename K>
struct selectorState : RefCounted<selectorState<K>> {
  Reader<K> src;
  K current{};
  entryTable<K> entries;
  // The pre-effect's closure holds this state, so the state does not hold the
  // pre-effect: the pre-effect's owner decides how long it follows the source.
};

}  // namespace internal

template <typename K>
class Selector {
 public:
  Selector() = default;
  explicit Selector(internal::Ref<internal::selectorState<K>> s) : s_(std::move(s)) {}

  // Whether |key| is the current key; inside a computation it subscribes to that
  // key's entry only.
  bool Is(const K& key) const {
    if (internal::observing()) return s_->entries.entry(key, key == s_->current)->readGet();
    return key == s_->current;
  }
  size_t ObservedKeys() const { return s_->entries.map.size(); }

 private:
  internal::Ref<internal::selectorState<K>> s_;
};

// A selector over |src|. Call it where an owner is current if it is to stop with
// that owner.
template <typename K>
Selector<K> NewSelector(Reader<K> src) {
  auto s = internal::AdoptRef(new internal::selectorState<K>());
  s->src = src;
  s->current = src.Peek();
  internal::Ref<internal::selectorState<K>> keep = s;
  internal::newPreEffect([keep] {
    internal::selectorState<K>* st = keep.get();
    K v = st->src.Get();
    if (v == st->current) return;
    K old = std::exchange(st->current, std::move(v));
    st->entries.write(old, false);
    st->entries.write(st->current, true);
  });
  return Selector<K>(std::move(s));
}

template <typename K>
Selector<K> NewSelector(const Signal<K>& src) {
  return NewSelector(Reader<K>(src));
}

namespace internal {
template <typename K>
struct setState : RefCounted<setState<K>> {
  std::unordered_set<K> keys;
  entryTable<K> entries;
  Signal<Empty> all = NewSignal(Empty{});
};
}  // namespace internal

template <typename K>
class KeySet {
 public:
  KeySet() = default;
  explicit KeySet(internal::Ref<internal::setState<K>> s) : s_(std::move(s)) {}

  // Membership; inside a computation it subscribes to the key's entry only.
  bool Has(const K& key) const {
    bool answer = s_->keys.contains(key);
    if (internal::observing()) return s_->entries.entry(key, answer)->readGet();
    return answer;
  }
  bool PeekHas(const K& key) const { return s_->keys.contains(key); }
  // The number of members; subscribes to every membership change.
  int Len() const {
    s_->all.Get();
    return static_cast<int>(s_->keys.size());
  }
  int PeekLen() const { return static_cast<int>(s_->keys.size()); }

  // Makes |key| a member or not; true when the membership changed.
  bool Set(const K& key, bool on) const {
    internal::setState<K>* s = s_.get();
    if (s->keys.contains(key) == on) return false;
    if (on) {
      s->keys.insert(key);
    } else {
      s->keys.erase(key);
    }
    Batch([&] {
      s->entries.write(key, on);
      s->all.Notify();
    });
    return true;
  }
  void Add(const K& key) const { Set(key, true); }
  void Toggle(const K& key) const { Set(key, !s_->keys.contains(key)); }
  // Removes every member; true when there was any.
  bool Clear() const {
    internal::setState<K>* s = s_.get();
    if (s->keys.empty()) return false;
    Batch([&] {
      for (const K& k : s->keys) s->entries.write(k, false);
      s->keys.clear();
      s->all.Notify();
    });
    return true;
  }
  // Makes exactly |keys| the members; announces only a real change.
  void Replace(const std::vector<K>& keys) const {
    internal::setState<K>* s = s_.get();
    Batch([&] {
      std::unordered_set<K> next(keys.begin(), keys.end());
      bool changed = false;
      for (const K& k : s->keys) {
        if (!next.contains(k)) {
          s->entries.write(k, false);
          changed = true;
        }
      }
      for (const K& k : next) {
        if (!s->keys.contains(k)) {
          s->entries.write(k, true);
          changed = true;
        }
      }
      s->keys.swap(next);
      if (changed) s->all.Notify();
    });
  }
  size_t ObservedKeys() const { return s_->entries.map.size(); }

 private:
  internal::Ref<internal::setState<K>> s_;
};

// An empty set.
template <typename K>
KeySet<K> NewKeySet() {
  return KeySet<K>(internal::AdoptRef(new internal::setState<K>()));
}

}  // namespace vesk::reactive

#endif  // FRAMEWORK_INTERNAL_REACTIVE_SELECTOR_H_
