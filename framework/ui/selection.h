// The selection model of windowed collections: a lead (cursor) row, a pivot for
// range extension and the chosen keys, published through a Signal of the lead key
// (single selection, read per row through a Selector) or a KeySet (multiple
// selection). Works on row indices through callbacks, so it does not care how
// rows are laid out. The lead and pivot are kept as an index plus a key and found
// again by key after data changes.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_SELECTION_H_
#define FRAMEWORK_UI_SELECTION_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

// Key codes the selection reads.
inline constexpr int kKeyEnter = 1, kKeySpace = 5, kKeyHome = 8, kKeyEnd = 9, kKeyPageUp = 10,
                     kKeyPageDown = 11, kKeyLeft = 12, kKeyRight = 13, kKeyUp = 14, kKeyDown = 15,
                     kKey0 = 40, kKey9 = 49, kKeyA = 50, kKeyZ = 75;
inline constexpr uint32_t kModShift = 1, kModCtrl = 2, kModAlt = 4, kModWin = 8;
// The platform's command modifier.
inline constexpr uint32_t kModPrimary = kModCtrl;

// The type-ahead character of a key: a to z, 0 to 9, a space; 0 for others.
inline char typedChar(int key) {
  if (key >= kKeyA && key <= kKeyZ) return char('a' + (key - kKeyA));
  if (key >= kKey0 && key <= kKey9) return char('0' + (key - kKey0));
  if (key == kKeySpace) return ' ';
  return 0;
}

// Whether |label| starts with |text|, A to Z equal to a to z; other bytes compare
// as they are.
inline bool startsFolded(const std::string& label, const std::string& text) {
  if (label.size() < text.size()) return false;
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
  for (size_t i = 0; i < text.size(); i++) {
    if (fold((unsigned char)label[i]) != fold((unsigned char)text[i])) return false;
  }
  return true;
}

template <typename K>
class choice {
 public:
  engine* e = nullptr;
  nodeID owner = 0;
  bool dirty = false;
  std::function<int()> count;
  std::function<K(int)> key;
  std::function<uint32_t()> gen;
  std::function<std::string(int)> label;
  bool noTypeAhead = false;
  std::function<bool(int)> skip;
  std::function<void(int)> show;
  std::function<void(int)> activate;
  std::function<int(int, int)> step;
  std::optional<reactive::Signal<K>> sel;
  bool appSel = false;
  std::optional<reactive::KeySet<K>> set;
  std::optional<reactive::Selector<K>> selector;
  int at = 0;
  K atKey{};
  bool ok = false;
  K missed{};
  uint32_t missGen = 0;
  bool miss = false;
  int pivot = -1;  // -1: none
  int span = 0;
  K pivotKey{};
  bool pivoted = false;
  bool keepOnMenu = false;
  std::string typed;
  int64_t typedAt = 0;
  // Whether the focused node lays out right to left; the engine's direction
  // when unset.
  std::function<bool()> rightToLeft;

  // --- pointer ---
  void click(int i, uint32_t mods) {
    if (!sel && !set) return;
    if (set) {
      if (mods & kModShift) return extend(i, (mods & kModPrimary) != 0);
      if (mods & kModPrimary) return toggle(i);
    }
    choose(i);
  }
  void menuPress(int i) {
    if (!set || keepOnMenu || i < 0 || i >= count()) return;
    if (!set->Has(key(i))) choose(i);
  }

  // --- changing ---
  void lead(int i, bool setPivot) {
    at = i;
    atKey = key(i);
    ok = true;
    if (sel) {
      if (!set && !(sel->Peek() == atKey)) dirty = true;
      sel->Set(atKey);
    }
    if (setPivot) {
      pivot = i;
      pivotKey = atKey;
      pivoted = true;
      span = 0;
    }
    if (show) show(i);
    tell();
  }
  void choose(int i) {
    if (set) {
      const K k = key(i);
      if (!(set->Len() == 1 && set->Has(k))) {
        reactive::Batch([&] {
          set->Clear();
          set->Set(k, true);
        });
        dirty = true;
      }
    }
    lead(i, true);
  }
  void toggle(int i) {
    if (set) {
      const K k = key(i);
      set->Set(k, !set->Has(k));
      dirty = true;
    }
    lead(i, true);
  }
  void extend(int i, bool keep) {
    const int p = pivotAt();
    const int n = count();
    if (p < 0 || p >= n || !set) return choose(i);
    const int lo = std::min(i, p), hi = std::max(i, p);
    reactive::Batch([&] {
      std::vector<K> range;
      int inside = 0;
      for (int r = lo; r <= hi; r++) {
        if (skip && skip(r)) continue;
        range.push_back(key(r));
        if (set->Has(range.back())) inside++;
      }
      if (!keep && set->Len() > inside) {
        set->Clear();
        dirty = true;
      }
      for (const K& k : range) {
        if (!set->Has(k)) {
          set->Set(k, true);
          dirty = true;
        }
      }
    });
    span = i - p;
    lead(i, false);
  }
  void all() {
    if (!set) return;
    std::vector<K> keys;
    const int n = count();
    bool same = true;
    for (int r = 0; r < n; r++) {
      if (skip && skip(r)) continue;
      keys.push_back(key(r));
      if (same && !set->Has(keys.back())) same = false;
    }
    if (same && set->Len() != int(keys.size())) same = false;
    if (!same) reactive::Batch([&] { set->Replace(keys); });
    if (!same || dirty) {
      dirty = false;
      if (e) e->userChanged(owner);
    }
  }

  // --- finding again ---
  int pivotAt() {
    if (!pivoted || pivot < 0) return pivot;
    const int n = count();
    if (pivot < n && key(pivot) == pivotKey) return pivot;
    const int found = search(pivotKey, std::min(pivot, n - 1));
    pivot = found;
    return pivot;
  }
  std::pair<int, bool> cursor() {
    if (!sel) return {0, false};
    const K& want = sel->Peek();
    const int n = count();
    if (ok && atKey == want && at >= 0 && at < n && key(at) == want) return {at, true};
    if (!appSel && !ok) return {0, false};
    const uint32_t g = gen ? gen() : 0;
    if (gen && miss && missed == want && missGen == g) {
      ok = false;
      return {at, false};
    }
    const int found = n > 0 ? search(want, std::clamp(at, 0, n - 1)) : -1;
    if (found >= 0) {
      at = found;
      atKey = want;
      ok = true;
    } else {
      ok = false;
      if (gen) {
        missed = want;
        missGen = g;
        miss = true;
      }
    }
    return {at, ok};
  }
  bool chosen(const K& k) const {
    if (set) return set->Has(k);
    if (selector) return selector->Is(k);
    return false;
  }

  // --- keys ---
  bool keyDown(int k, int code, int physical, uint32_t mods, bool repeat) {
    (void)code;
    (void)physical;
    (void)repeat;
    if ((!sel && !set && !activate) || count() == 0) return false;
    auto [cur, has] = cursor();
    const uint32_t m = mods & (kModShift | kModCtrl | kModAlt | kModWin);
    if (k == kKeyEnter && m == 0) {
      if (has && activate) {
        activate(cur);
        return true;
      }
      return false;
    }
    if (k == kKeyA && m == kModPrimary && set) {
      all();
      return true;
    }
    if (k == kKeySpace && m == kModCtrl && set) {
      if (has) toggle(cur);
      return true;
    }
    if (!sel) return false;
    enum { none, chooseMode, extendMode, leadMode } mode = none;
    if (m == 0) {
      mode = chooseMode;
    } else if (m == kModShift && set) {
      mode = extendMode;
    } else if (m == kModCtrl && set) {
      mode = leadMode;
    }
    if (mode != none) {
      int kk = k;
      const bool rtl = rightToLeft ? rightToLeft() : (e && e->rtl);
      if (rtl && kk == kKeyLeft) {
        kk = kKeyRight;
      } else if (rtl && kk == kKeyRight) {
        kk = kKeyLeft;
      }
      const int target = step ? step(has ? cur : -1, kk) : -1;
      if (target != -1) {
        if (target >= 0 && target < count()) {
          if (mode == chooseMode) {
            choose(target);
          } else if (mode == extendMode) {
            extend(target, false);
          } else {
            lead(target, false);
          }
        } else if (has && show) {
          show(cur);
        }
        return true;
      }
      if (mode != chooseMode) return false;
    }
    KeyEvent ev;
    ev.Key = k;
    ev.Mods = mods;
    return typeAhead(ev, cur, has);
  }

  bool typeAhead(const KeyEvent& ev, int cur, bool valid) {
    const char ch = typedChar(ev.Key);
    if (!label || noTypeAhead || !ch || (ev.Mods & ~kModShift)) return false;
    // Type-ahead leaves registered shortcuts alone.
    if (e && e->shortcutTakes(ev)) return false;
    int64_t now = 0;
    if (e && e->h) {
      now = std::chrono::duration_cast<std::chrono::milliseconds>(e->h->now().time_since_epoch()).count();
    }
    if (now - typedAt > 1000) typed.clear();
    if (ch == ' ' && typed.empty()) return false;
    typed.push_back(ch);
    typedAt = now;
    const int hit = find(typed, cur, valid);
    if (hit >= 0) choose(hit);
    return true;
  }
  int find(const std::string& text, int from, bool valid) {
    const int n = count();
    if (n <= 0 || text.empty()) return -1;
    bool one = true;
    for (char c : text) one &= c == text[0];
    std::string want = one ? text.substr(0, 1) : text;
    int start = valid ? (one ? from + 1 : from) : 0;
    start = ((start % n) + n) % n;
    for (int i = 0; i < n; i++) {
      const int r = (start + i) % n;
      if (skip && skip(r)) continue;
      if (startsFolded(label(r), want)) return r;
    }
    return -1;
  }

 private:
  void tell() {
    if (!dirty) return;
    dirty = false;
    if (e) e->userChanged(owner);
  }
  // Outward from |from|: from + d, then from - d.
  int search(const K& want, int from) {
    const int n = count();
    if (n <= 0) return -1;
    for (int d = 0;; d++) {
      const int a = from + d, b = from - d;
      const bool aIn = a < n, bIn = d > 0 && b >= 0;
      if (!aIn && b < 0) return -1;
      if (aIn && a >= 0 && key(a) == want) return a;
      if (bIn && key(b) == want) return b;
    }
  }
};

// Binds a cell's look and states to whether its key is chosen: styleOf(0) is
// the unchosen look, (1) chosen, (2) chosen while the collection holds focus.
// Style ids are asked for at each write: the table sweeps ids no node holds.
template <typename K>
void bindChosen(engine& e, nodeID id, const K& k, std::function<bool(const K&)> chosen,
                reactive::Signal<bool> focus, std::function<uint32_t(int)> styleOf) {
  const uint32_t g = e.n(id).gen;
  engine* ep = &e;
  reactive::Bind(
      [k, chosen, focus]() -> int {
        if (!chosen(k)) return 0;
        return focus.Get() ? 2 : 1;
      },
      [ep, id, g, styleOf](int v) {
        if (!ep->alive(id, g) || (ep->n(id).flags & kRetired)) return;
        if (styleOf) ep->setBase(id, styleOf(std::clamp(v, 0, 2)));
        ep->setState(id, kChecked, v != 0);
        nodeExt& X = ep->x(id);
        X.selectable = true;
        X.selected = v != 0;
        ep->mark(id, kDirtyAccess);
      });
}

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_SELECTION_H_
