#include "framework/ui/element.h"

#include <cmath>
#include <mutex>

#include "framework/base/log.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/motion_state.h"

namespace vesk::ui {

namespace {

// Engines by slot, UI thread only. Slot 0 is never used; serials never repeat, so
// a reused slot does not revive old handles.
std::vector<engine*>& table() {
  static std::vector<engine*> t{nullptr};
  return t;
}
uint32_t last_serial = 0;

// What Post needs of an engine, kept apart from the table above because Post is
// called from any thread: a worker may post with a context whose window has
// just closed, and must not reach into the freed engine to find its host. The
// engine leaves this list before it is destroyed and its host outlives it.
struct postTarget {
  uint32_t serial = 0;
  host* h = nullptr;
};
// Recursive: a host that refuses a closure destroys it under the lock, and its
// captures may post again.
std::recursive_mutex& postMu() {
  static auto* mu = new std::recursive_mutex;
  return *mu;
}
std::vector<postTarget>& postTargets() {
  static auto* t = new std::vector<postTarget>;
  return *t;
}

}  // namespace

void registerEngine(engine* e) {
  auto& t = table();
  uint32_t slot = 0;
  for (uint32_t i = 1; i < t.size(); i++) {
    if (!t[i]) {
      slot = i;
      break;
    }
  }
  if (!slot) {
    slot = static_cast<uint32_t>(t.size());
    t.push_back(nullptr);
  }
  t[slot] = e;
  e->slot = slot;
  e->serial = ++last_serial;
  std::lock_guard lock(postMu());
  auto& p = postTargets();
  if (p.size() <= slot) p.resize(slot + 1);
  p[slot] = {e->serial, e->h};
}

void unregisterEngine(engine* e) {
  auto& t = table();
  if (e->slot < t.size() && t[e->slot] == e) t[e->slot] = nullptr;
  std::lock_guard lock(postMu());
  auto& p = postTargets();
  if (e->slot < p.size() && p[e->slot].serial == e->serial) p[e->slot] = {};
}

engine* engineAt(uint32_t slot, uint32_t serial) {
  auto& t = table();
  if (slot == 0 || slot >= t.size() || !t[slot] || t[slot]->serial != serial) return nullptr;
  return t[slot];
}

Element::Element(engine* e, nodeID nid) : slot(e->slot), serial(e->serial), id(nid), gen(e->n(nid).gen) {}

engine* Element::eng() const { return engineAt(slot, serial); }

nodeID Element::node() const {
  engine* e = eng();
  return e && e->alive(id, gen) ? id : 0;
}

void in(Context& c, nodeID parent, nodeID before, const std::function<void()>& fn) {
  struct restore {
    Context& c;
    nodeID parent, before;
    reactive::BodyMark body;
    ~restore() {
      c.parent = parent;
      c.before = before;
      reactive::ExitBody(body);
    }
  };
  nodeID saved_parent = c.parent, saved_before = c.before;
  c.parent = parent;
  c.before = before;
  contextScope scope(&c);
  restore r{c, saved_parent, saved_before, reactive::EnterBody()};
  fn();
}

std::string madeOutside(const char* who) {
  return std::string(who ? who : "an element") +
         " made outside a view: make elements in a view, Show, For or Dynamic";
}

Element add(uint8_t kind, const char* who) {
  Context* c = currentContext();
  if (!c->e || c->parent == 0) throw Misuse(madeOutside(who));
  engine& e = *c->e;
  // No inline text service is installed yet, so a text parent is never a paragraph.
  if (e.n(c->parent).kind == kText) {
    throw Misuse("ui: elements go inside a RichText, not a Text: ui.RichText(func() { ... })");
  }
  nodeID id = e.alloc(kind);
  e.insert(c->parent, id, c->before);
  return Element(&e, id);
}

void Post(const Context& c, std::function<void()> fn) {
  const uint32_t slot = c.slot, serial = c.serial;
  // Held while posting, so the engine's host cannot go in the meantime.
  std::lock_guard lock(postMu());
  const auto& p = postTargets();
  if (slot == 0 || slot >= p.size() || p[slot].serial != serial || !p[slot].h) return;
  p[slot].h->post([slot, serial, fn = std::move(fn)] {
    if (engine* e = engineAt(slot, serial)) e->handle(fn);
  });
}

void WriteClipboard(const Context& c, const std::string& text) {
  if (c.e && c.e->h) c.e->h->clipboard().write(text);
}

std::string Locale(const Context& c) {
  if (!c.e) return "";
  engine::readChanges(c.e->localeSig);
  if (reactive::InBody() && !reactive::Tracking()) c.e->langInBody = true;
  if (auto* l = dynamic_cast<localeHost*>(c.e->h)) return l->locale();
  return "";
}

Context Current() {
  Context* c = currentContext();
  if (!c->e)
    throw Misuse(
        "ui.Current called outside a window: call it while a view is made or while the window's "
        "handlers and effects run, and give goroutines the context they need");
  return *c;
}

Element Box() { return add(kBox, "ui.Box"); }
Element Column() { return add(kBox, "ui.Column"); }

Element Row() {
  Element el = add(kBox, "ui.Row");
  engine& e = *currentContext()->e;
  if (e.styles.rowBase == 0) {
    cstyle rec{};
    rec.Direction = style::Axis::Row;
    rec.MarkSet(0);
    rec.Align = style::Alignment::Center;
    rec.MarkSet(31);
    e.styles.rowBase = e.styles.internp(rec);
  }
  return el.setBaseStyleID(e.styles.rowBase);
}

Element Element::Children(const std::function<void()>& fn) const {
  if (!node()) return *this;
  engine* e = eng();
  Context c = e->ctx;
  in(c, id, 0, fn);
  return *this;
}

Element Element::OnClick(std::function<void()> fn) const {
  if (!node()) return *this;
  eng()->x(id).onClick = std::move(fn);
  eng()->n(id).flags |= kPointerTarget;
  return *this;
}

Element Element::OnHover(std::function<void(bool)> fn) const {
  if (!node()) return *this;
  eng()->x(id).onHover = std::move(fn);
  eng()->n(id).flags |= kHoverTracked;
  return *this;
}

Element Element::OnPointer(std::function<void(const PointerEvent&)> fn) const {
  if (!node()) return *this;
  nodeExt& x = eng()->x(id);
  if (x.onPointer && fn) {
    x.onPointer = [fn = std::move(fn), old = std::move(x.onPointer)](const PointerEvent& ev) {
      fn(ev);
      old(ev);
    };
  } else if (fn) {
    x.onPointer = std::move(fn);
  }
  x.fingerPans = false;
  eng()->n(id).flags |= kPointerTarget;
  return *this;
}

Element Element::OnPointerMove(std::function<void(float, float)> fn) const {
  if (!node()) return *this;
  eng()->x(id).onMove = std::move(fn);
  eng()->n(id).flags |= kHoverTracked;
  return *this;
}

Element Element::OnKey(std::function<bool(const KeyEvent&)> fn) const {
  if (!node() || !fn) return *this;
  nodeExt& x = eng()->x(id);
  if (x.onKey) {
    // Handlers set later run first; answering true stops the earlier ones.
    x.onKey = [fn = std::move(fn), old = std::move(x.onKey)](const KeyEvent& ev) {
      return fn(ev) || old(ev);
    };
  } else {
    x.onKey = std::move(fn);
  }
  return *this;
}

Element Element::OnScroll(std::function<bool(const ScrollEvent&)> fn) const {
  if (!node() || !fn) return *this;
  engine* en = eng();
  nodeExt& x = en->x(id);
  x.appScroll = true;
  const nodeID at = id;
  const uint32_t g = en->n(id).gen;
  // The extension lives in the engine's tables, so the engine outlives it.
  x.onScroll = [en, at, g, fn = std::move(fn)](float, float) {
    if (!en->alive(at, g)) return false;
    ScrollEvent ev = en->wheel;
    const scene::Rect r = en->absRect(at);
    ev.X -= r.X;
    ev.Y -= r.Y;
    return fn(ev);
  };
  return *this;
}

Element Element::OnFocus(std::function<void(bool)> fn) const {
  if (!node()) return *this;
  eng()->x(id).onFocus = std::move(fn);
  return *this;
}

Element Element::KeepFocus() const {
  if (!node()) return *this;
  eng()->x(id).keepFocusIn = true;
  return *this;
}

Element Element::Role(uint8_t role) const {
  if (!node()) return *this;
  eng()->x(id).role = role;
  return *this;
}

void Element::Repaint() const {
  if (node()) eng()->mark(id, kDirtyRepaint);
}

// The shown box is the absolute rectangle until scrolling lands.
scene::Rect Element::Bounds() const { return node() ? eng()->absRect(id) : scene::Rect{}; }

Element Element::focus(FocusOptions o) const {
  if (!node()) return *this;
  engine& e = *eng();
  if (e.motion) {
    // An element that waits, invisible, to enter takes focus once it comes in.
    for (nodeID a = id; a; a = e.nodes[a].parent) {
      const nodeExt* X = e.ext[a].get();
      if (X && X->motion && X->motion->held) {
        e.focusAfter = {id, gen, o.PreventScroll, o.FocusVisible};
        return *this;
      }
    }
  }
  bool visibly = e.focusVisible || o.FocusVisible;
  nodeID was = e.focused;
  e.setFocus(id, visibly);
  if (was != id && e.focused == id && e.pressed == 0 && !o.PreventScroll) {
    e.revealFocus = true;
    e.wake();
  }
  return *this;
}

Element Element::setBaseStyleID(uint32_t sid) const {
  if (!node()) return *this;
  eng()->setBase(id, sid);
  return *this;
}

void Element::setLabel(const std::string& s) const {
  engine& e = *eng();
  nodeExt& x = e.x(id);
  x.label = s;
  x.named = !s.empty();
  e.mark(id, kDirtyAccess);
}

namespace {
bool inside(engine& e, nodeID n, nodeID top) {
  for (nodeID a = n; a; a = e.nodes[a].parent) {
    if (a == top) return true;
  }
  return false;
}
}  // namespace

void Element::setHidden(bool off) const {
  engine& e = *eng();
  // A node its virtual list hid is shown again when the list empties, unless
  // the application decided its state meanwhile.
  nodeExt* X = e.n(id).flags & kHidden ? e.ext[id].get() : nullptr;
  const bool byList = X && X->over;
  if (bool(e.n(id).flags & kHidden) == off && !byList) return;
  if (byList) X->over = false;
  if (off) {
    e.n(id).flags |= kHidden;
    if (e.focused && inside(e, e.focused, id)) e.setFocus(e.focusOutside(id), false);
  } else {
    e.n(id).flags &= ~kHidden;
  }
  e.moved++;
  e.mark(e.n(id).parent, 0xD);
  e.mark(id, 0x5);
  // A layer declared under this element is muted while it is hidden.
  if (!e.layers.empty()) e.syncLayers();
}

void Element::setChecked(bool on) const {
  engine& e = *eng();
  e.setState(id, kChecked, on);
  e.mark(id, kDirtyAccess);
}

void Element::setDisabled(bool on) const {
  engine& e = *eng();
  if (on) {
    e.n(id).flags |= kSelfDisabled;
    if (e.focused && inside(e, e.focused, id)) e.setFocus(e.focusOutside(id), false);
    // The press ends here: its node hears the cancel, and the pointer hovers
    // again without waiting for the release.
    if (e.pressed && inside(e, e.pressed, id)) e.cancelPress(e.pointer.X, e.pointer.Y);
  } else {
    e.n(id).flags &= ~kSelfDisabled;
  }
  e.inheritDisabled(id);
  e.restyle(id);
  e.disabledRead(id);
  e.mark(id, 0xC);
}

Element Element::key(const elementKey& k, const std::source_location& at) const {
  if (!node()) return *this;
  engine& e = *eng();
  if (k && e.siblingKeyed(id, k)) {
    e.keyGivenTwice(k, at.file_name() && *at.file_name() ? fmt::format("{}:{}", at.file_name(), at.line())
                                                         : "an unknown place");
  }
  e.setNodeKey(id, k);
  return *this;
}

void engine::userChanged(nodeID nid) {
  auto it = onChange.find(nid);
  if (it == onChange.end() || nid >= nodes.size() || (nodes[nid].flags & kRetired)) return;
  auto fn = it->second;
  fn();
}

void setByUser(const reactive::Signal<int>& s, engine& e, nodeID id, int v) {
  if (s.Peek() == v) return;
  s.Set(v);
  e.userChanged(id);
}

void setByUser(const reactive::Signal<double>& s, engine& e, nodeID id, double v) {
  double old = s.Peek();
  if (!std::isnan(old) && !std::isnan(v) && old == v) return;
  s.Set(v);
  e.userChanged(id);
}

void setByUser(const reactive::Signal<std::string>& s, engine& e, nodeID id, const std::string& v) {
  if (s.Peek() == v) return;
  s.Set(v);
  e.userChanged(id);
}

std::string anyString(const std::any& v) {
  if (!v.has_value()) return "<invalid Value>";
  if (auto* s = std::any_cast<std::string>(&v)) return *s;
  if (auto* s = std::any_cast<const char*>(&v)) return *s;
  return std::string("<") + v.type().name() + " Value>";
}

bool anyBool(const std::any& v) {
  if (auto* b = std::any_cast<bool>(&v)) return *b;
  throw Misuse(std::string("ui: cannot use ") + (v.has_value() ? v.type().name() : "no value") +
               " as bool");
}

double anyFloat(const std::any& v) {
  if (auto* p = std::any_cast<int8_t>(&v)) return *p;
  if (auto* p = std::any_cast<int16_t>(&v)) return *p;
  if (auto* p = std::any_cast<int32_t>(&v)) return *p;
  if (auto* p = std::any_cast<int64_t>(&v)) return double(*p);
  if (auto* p = std::any_cast<long long>(&v)) return double(*p);
  if (auto* p = std::any_cast<float>(&v)) return *p;
  if (auto* p = std::any_cast<double>(&v)) return *p;
  return 0;
}

}  // namespace vesk::ui
