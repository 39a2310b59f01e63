// Accessibility update pacing and theme switching.
#include <cmath>
#include <optional>

#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/package.h"
#include "framework/ui/window_host.h"

namespace vesk::ui {

// Gathers the window-wide state an update depends on into one comparable value. putOffAccess
// compares it with the stored accessKey, and any difference rules out a delay.
engine::accessKeyRec engine::currentAccessKey() const {
  accessKeyRec k;
  k.focused = focused;
  // The layer the walk starts from: a modal layer playing its exit as a
  // ghost, or not open, no longer hides what lies below it.
  for (int i = static_cast<int>(layers.size()) - 1; i >= 0; i--) {
    // The scan runs from the top layer down and stops at the first match. With modal layers 0 and
    // 1, where 1 is a ghost, k.modal becomes 0.
    if (layers[i].open && !layers[i].ghost && (layers[i].flags & kLayerModal)) {
      k.modal = i;
      break;
    }
  }
  k.layers = static_cast<int>(layers.size());
  k.w = width;
  k.h = height;
  k.zoomed = zoom && zoom->z != 1;
  return k;
}

// True means the update is postponed and accessDue remembers it; false means the caller should go
// ahead now. Pending announcements, an urgent change or a changed key are never held back.
bool engine::putOffAccess() {
  if (accessPace.count() <= 0 || !accessSent || accessUrgent || !said.empty() || !announcing.empty())
    return false;
  Time t = h->now();
  if (t - accessToldAt >= accessPace) return false;
  if (!(currentAccessKey() == accessKey)) return false;
  accessDue = true;
  if (!accessTimer && accessLater) {
    accessTimer = true;
    // The callback may run after this engine is gone, so it holds slot and serial and looks the
    // engine up again instead of capturing this.
    uint32_t s = slot, ser = serial;
    // Waits only for the rest of the interval: with a pace of 100 ms and 30 ms already passed, the
    // timer is set for 70 ms.
    accessLater(accessToldAt + accessPace - t, [s, ser] {
      engine* e = engineAt(s, ser);
      if (!e) return;
      e->accessTimer = false;
      if (e->accessDue) {
        e->accessDirty = true;
        e->wake();
      }
    });
  }
  return true;
}

void engine::markAll(uint32_t bits) {
  markTree(root, bits);
  for (const layer& l : layers) {
    if (l.open && l.root) markTree(l.root, bits);
  }
}

// New metrics reach every base style; nodes without one compose to their
// application style whatever the metrics.
void engine::restyleAll() {
  for (nodeID id = 1; id < nodes.size(); id++) {
    if (!(nodes[id].flags & kRetired) && nodes[id].base) setStyle(id, composeStyle(id));
  }
}

// lit holds the chosen theme and theme the one drawn, which may be its dimmed variant. Restyling
// depends on the drawn one changing, the signal on the chosen one. t must not be null.
void engine::setTheme(std::shared_ptr<const Theme> t) {
  auto previous = lit;
  lit = t;
  auto drawn = drawnTheme(t);
  if (drawn != theme) {
    const Theme& o = *theme;
    const Theme& nw = *drawn;
    bool font = o.Font != nw.Font || o.FontSize != nw.FontSize;
    auto differs = [](float a, float b) { return std::isnan(a) || std::isnan(b) || a != b; };
    bool spacing = differs(o.Space(), nw.Space()) || differs(o.Radius, nw.Radius);
    bool space_only = differs(o.Space(), nw.Space());
    // Keeps the outgoing theme alive: o still refers to it below, and motion receives it after
    // theme has been replaced.
    auto old_theme = theme;
    theme = drawn;
    bumpTextStyle();
    if (o.DisableAutoDimming != nw.DisableAutoDimming ||
        o.disabledOpacity() != nw.disabledOpacity()) {
      for (nodeID id = 1; id < nodes.size(); id++) {
        if ((nodes[id].flags & kSelfDisabled) && !(nodes[id].flags & kRetired)) restyle(id);
      }
    }
    if (spacing) restyleAll();
    // A font change gives 0x7, which already contains 0x1. With the same font, a new Space() gives
    // 0x5, while a new Radius alone gives 0x4.
    markAll((font ? 0x7u : 0x4u) | (space_only ? 0x1u : 0u));
    if (motion) motion->theme(*this, old_theme);
  }
  // Readers of the theme see the chosen one, so only a change of choice tells
  // them: the drawn theme also changes when an inactive window dims.
  if (lit != previous && themeSig) {
    auto sig = *themeSig;
    handle([sig] { sig.Set(sig.Peek() + 1); });
  }
}

std::shared_ptr<const Theme> engine::drawnTheme(const std::shared_ptr<const Theme>& t) {
  if (!inactive || !t->InactiveAccent.IsSet()) return t;
  // One dimmed copy is kept per source theme, so repeated calls return the same pointer and
  // setTheme sees no change.
  if (dimOf != t) {
    dim = dimmed(*t);
    dimOf = t;
  }
  return dim;
}

std::shared_ptr<const Theme> engine::followed(const std::shared_ptr<const Theme>& t) {
  Preferences p = prefs;
  // A TextScale of 0 counts as unset, like 1. Without any preference in force the theme is
  // returned as it is; otherwise the last derived theme is reused while source and preferences
  // both match.
  if (!p.Accent.IsSet() && !p.HighContrast && (p.TextScale == 0 || p.TextScale == 1)) return t;
  if (follows.from == t && follows.prefs == p && follows.to) return follows.to;
  follows = {t, t->WithPreferences(p), p};
  return follows.to;
}

namespace {

// The system appearance as the window's connection reports it, when it can.
std::optional<bool> hostDark(host* h) {
  // An empty result means the appearance is unknown, which callers must keep apart from a known
  // light one.
  auto* wh = dynamic_cast<windowHost*>(h);
  if (!wh || wh->detached || !wh->conn || !wh->conn->IsDark) return std::nullopt;
  return wh->conn->IsDark();
}

}  // namespace

// The window host reports the appearance; without one, a recorded appearance
// applies.
void engine::systemTheme() {
  if (themeSet) return;
  if (auto dark = hostDark(h)) {
    applySystemTheme(*dark);
  } else if (systemDarkSet) {
    applySystemTheme(systemDark);
  }
}

void engine::applySystemTheme(bool dark) {
  // Testing the first entry is enough because SetThemes fills or clears both together. Preferences
  // are applied only to the built-in pair, not to themes the application supplied.
  if (!themes[0]) {
    setTheme(followed(dark ? tables().dark : tables().light));
  } else {
    setTheme(themes[dark ? 1 : 0]);
  }
}

void engine::setActive(bool active) {
  if (inactive == !active) return;
  inactive = !active;
  dims.clear();
  // Passing the same choice again swaps the drawn theme between plain and dimmed without notifying
  // themeSig.
  if (lit) setTheme(lit);
  // Scoped themes can dim even when the window's own theme does not, so setTheme alone might leave
  // their nodes unpainted.
  if (themed) markAll(kDirtyPaint);
  if (activeSig) {
    auto sig = *activeSig;
    handle([sig, active] { sig.Set(active); });
  }
}

std::shared_ptr<const Theme> ThemeOf(const Context& c) {
  engine* e = c.e;
  if (!e) return nullptr;
  if (reactive::Tracking()) {
    if (!e->themeSig) e->themeSig = reactive::NewSignal(0);
    e->themeSig->Get();
  }
  // Returns the scoped theme undimmed, as chosen; themeOf is the counterpart that yields the one
  // to draw with.
  if (e->themed && c.parent) {
    if (auto t = e->scopedTheme(c.parent)) return t;
  }
  return e->lit ? e->lit : e->theme;
}

void SetTheme(const Context& c, std::shared_ptr<const Theme> t) {
  engine* e = c.e;
  if (!e) return;
  if (t) {
    e->themeSet = true;
    e->setTheme(std::move(t));
    return;
  }
  e->themeSet = false;
  e->systemTheme();
}

void SetThemes(const Context& c, std::shared_ptr<const Theme> light, std::shared_ptr<const Theme> dark) {
  engine* e = c.e;
  if (!e) return;
  if (light && dark) {
    e->themes[0] = std::move(light);
    e->themes[1] = std::move(dark);
  } else {
    // A pair with either theme missing counts as no pair, which brings back the built-in themes.
    e->themes[0] = e->themes[1] = nullptr;
  }
  e->themeSet = false;
  if (auto dark = hostDark(e->h)) {
    e->applySystemTheme(*dark);
  } else if (e->systemDarkSet) {
    e->applySystemTheme(e->systemDark);
  } else if (e->themes[0]) {
    // With no appearance known, the theme now drawn decides which half of the new pair to use.
    e->setTheme(e->themes[e->theme->Dark ? 1 : 0]);
  }
}

// Layer roots lead back to their openers; the hop limit ends a cycle of layers
// opened from each other.
std::shared_ptr<const Theme> engine::scopedTheme(nodeID id) const {
  int hops = 0;
  for (nodeID k = id; k != 0 && k < nodes.size();) {
    if (ext[k] && ext[k]->theme) return ext[k]->theme;
    nodeID up = nodes[k].parent;
    if (up == 0) {
      // Only jumps from a layer root to its opener count as hops, so deep nesting within one tree
      // never reaches the limit.
      if (++hops > 64) return nullptr;
      up = openedFrom(k);
    }
    k = up;
  }
  return nullptr;
}

nodeID engine::openedFrom(nodeID layer_root) const {
  auto usable = [&](nodeID k, uint32_t g) {
    // The generation must match too, so an id since reused for another node is not taken for the
    // opener.
    return k != 0 && k < nodes.size() && nodes[k].gen == g && !(nodes[k].flags & kRetired);
  };
  for (const layer& l : layers) {
    if (l.root != layer_root) continue;
    if (usable(l.anchor, l.anchorGen)) return l.anchor;
    if (usable(l.from, l.fromGen)) return l.from;
    return 0;
  }
  return 0;
}

std::shared_ptr<const Theme> engine::drawnScoped(const std::shared_ptr<const Theme>& t) {
  if (t == lit) return drawnTheme(t);
  if (!inactive || !t->InactiveAccent.IsSet()) return t;
  // Dimmed copies are cached per scoped theme until setActive clears them.
  auto& d = dims[t];
  if (!d) d = dimmed(*t);
  return d;
}

std::shared_ptr<const Theme> engine::themeOf(nodeID id) {
  if (themed) {
    if (auto t = scopedTheme(id)) return drawnScoped(t);
  }
  return theme;
}

void engine::withTheme(nodeID id, const std::function<void()>& fn) {
  if (!themed) {
    fn();
    return;
  }
  // The destructor puts the previous theme back even if fn throws, and nested calls unwind in
  // order.
  struct restore {
    engine* e;
    std::shared_ptr<const Theme> saved;
    ~restore() { e->theme = std::move(saved); }
  } r{this, theme};
  theme = themeOf(id);
  fn();
}

void engine::hiddenEvent(int kind) {
  if (!hiddenSig) return;
  bool hidden;
  switch (kind) {
    case 16:
      hidden = false;
      break;
    case 17: {
      // Losing focus hides nothing unless the window is covered too.
      auto* ws = dynamic_cast<windowStateHost*>(h);
      if (!ws || !ws->occluded()) return;
      hidden = true;
      break;
    }
    case 25:
      hidden = false;
      break;
    case 26:
      hidden = true;
      break;
    default:
      return;
  }
  auto sig = *hiddenSig;
  handle([sig, hidden] { sig.Set(hidden); });
}

std::function<bool()> WindowHidden(const Context& c) {
  engine* e = c.e;
  if (!e) return [] { return false; };
  // Created on first request with the current state; until then hiddenEvent has nothing to update
  // and returns early.
  if (!e->hiddenSig) {
    auto* ws = dynamic_cast<windowStateHost*>(e->h);
    e->hiddenSig = reactive::NewSignal(ws != nullptr && ws->occluded());
  }
  auto sig = *e->hiddenSig;
  return [sig] { return sig.Get(); };
}

Time Now(const Context& c) {
  engine* e = c.e;
  if (!e) return Clock::now();
  // Within a frame every caller gets the same instant, provided the frame time has been set.
  if (e->inFrame && e->now != Time{}) return e->now;
  return e->h ? e->h->now() : Clock::now();
}

}  // namespace vesk::ui
