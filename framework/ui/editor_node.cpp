// The editor on its node: the widget the input code finds there, the handlers
// it installs and the engine-wide edit-role handlers.
#include "framework/ui/editor_node.h"

#include <algorithm>

#include "framework/internal/platform/surface_event.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

editorWidget::editorWidget(std::unique_ptr<textEdit> ed) : ed_(std::move(ed)) {}

editorWidget::~editorWidget() {
  if (ed_->drag) {
    auto cancel = std::move(ed_->drag);
    ed_->drag = nullptr;
    cancel();
  }
}

bool editorWidget::readOnly() { return ed_->readOnly; }

bool editorWidget::inputActive() { return !ed_->readOnly && ed_->alive(); }

scene::Rect editorWidget::caret() {
  engine* e = ed_->place.e;
  if (!e || !ed_->alive()) return {};
  const scene::Rect box = e->absRect(ed_->place.id);
  const edges4 d = edges(e->style(ed_->place.id));
  // Asked before the paint that scrolls the editor to a moved caret: revealed
  // by the old scroll, the caret would be looked for where it no longer is.
  ed_->settleView();
  auto [x, y, h] = ed_->caretXY(ed_->caretAt());
  return {box.X + d.l - ed_->scrollXAt() + x, box.Y + d.t - ed_->scrollYAt() + y, ed_->caretWidth(), h};
}

bool editorWidget::takesUnclaimed() { return !ed_->readOnly; }

bool editorWidget::unclaimedKey(const KeyEvent& ev) { return ed_->unclaimedKey(ev); }

bool editorWidget::Command(const std::string& name, bool run) { return ed_->Command(name, run); }

scrollGeometry editorWidget::ownBarGeometry(float x, float y, float w, float h) {
  return ed_->ownBarGeometry(x, y, w, h);
}

void editorWidget::ownBarScroll(float dx, float dy) { ed_->ownBarScroll(dx, dy); }

bool editorWidget::ownsKeys() { return true; }

bool editorWidget::takesText() { return !ed_->readOnly; }

std::tuple<scene::Rect, platform::TextRange, bool> editorWidget::BoundsForRange(platform::TextRange r) {
  return ed_->BoundsForRange(r);
}
std::pair<int64_t, bool> editorWidget::IndexForPoint(scene::PointF p) { return ed_->IndexForPoint(p); }
std::pair<platform::TextRange, bool> editorWidget::MarkedRange() { return ed_->MarkedRange(); }
void editorWidget::ReplaceText(std::optional<platform::TextRange> r, const std::string& text) {
  ed_->ReplaceText(r, text);
}
platform::TextSelection editorWidget::Selection() { return ed_->Selection(); }
void editorWidget::SetMarkedText(std::optional<platform::TextRange> r, const std::string& text,
                                 platform::TextRange selected) {
  ed_->SetMarkedText(r, text, selected);
}
std::pair<std::string, platform::TextRange> editorWidget::TextForRange(platform::TextRange r) {
  return ed_->TextForRange(r);
}
void editorWidget::UnmarkText() { ed_->UnmarkText(); }
void editorWidget::SetTextSelection(platform::TextRange r) { ed_->SetTextSelection(r); }

platform::TextInputState editorWidget::inputState() {
  platform::TextInputState s;
  textEdit& t = *ed_;
  engine* e = t.place.e;
  if (t.readOnly || !e || !t.alive()) return s;
  t.setWidth(t.wrapWidth());
  // Told right after an edit, before the paint that scrolls to the new caret:
  // the rectangle must already be where that paint puts the caret.
  t.settleView();
  const int64_t c = t.caretAt();
  auto [x, y, h] = t.caretXY(c);
  const int64_t p = t.paraOf(c);
  const auto [ps, pe] = t.edges(p);
  t.imeBase = ps;
  const nodeID id = t.place.id;
  const scene::Rect box = e->absRect(id);
  const edges4 d = edges(e->style(id));
  const scene::Rect r =
      e->posedRect(id, {box.X + d.l + x - t.scrollXAt(), box.Y + d.t + y - t.scrollYAt(), 1, h});
  s.Active = true;
  s.Caret = {r.X, r.Y, r.W, r.H};
  s.Traits = t.traits;
  s.Traits.Multiline = t.multiLine();
  s.Traits.Secure = t.password;
  if (t.password) return s;
  s.Text = t.paraText(p);
  const auto [a, b] = t.sel();
  s.Start = std::clamp<int64_t>(a - ps, 0, pe - ps);
  s.End = std::clamp<int64_t>(b - ps, 0, pe - ps);
  s.Client = client().get();
  return s;
}

std::shared_ptr<platform::TextInputClient> editorWidget::inputClientRef() {
  if (ed_->password) return nullptr;
  return client();
}

void editorWidget::insert(const std::string& text, bool replace, int64_t from, int64_t to) {
  ed_->insert(text, replace, from, to);
}

void editorWidget::compose(const std::string& text, int64_t caret, bool replace, int64_t from, int64_t to) {
  ed_->compose(text, caret, replace, from, to);
}

void editorWidget::blur() { ed_->blur(); }

void editorWidget::focusIn() {
  if (!ed_->readOnly) ed_->focusIn();
}

std::string editorWidget::primarySelectionText(const platform::TextInputState& state) {
  (void)state;
  return ed_->primarySelectionText();
}

bool editorWidget::canPastePrimary(float x, float y) {
  (void)x, (void)y;
  return ed_->canPastePrimary();
}

void editorWidget::pastePrimary(const std::string& text, float x, float y) { ed_->pastePrimary(text, x, y); }

void editorWidget::describe(platform::AccessNode& n) {
  textEdit& t = *ed_;
  // An editor on a signal publishes its value through its node.
  if (t.onBuffer()) n.Value = t.string();
  const auto [a, b] = t.sel();
  n.SelStart = a;
  n.SelEnd = b;
  n.Placeholder = t.placeholder;
  n.AutoComplete = t.complete;
  if (t.search) n.States |= platform::StateSearch;
  if (t.multiLine()) n.States |= platform::StateMultiLine;
  if (t.readOnly) n.States |= platform::StateReadOnly;
  if (t.password) {
    n.States |= platform::StateProtected;
    n.Value.clear();
    n.SelStart = n.SelEnd = 0;
  }
  engine* e = t.place.e;
  const float vh = t.viewHeight();
  if (!t.multiLine() || vh <= 0 || !e || !t.alive()) return;
  const nodeID id = t.place.id;
  const scene::Rect box = e->absRect(id);
  const float top = edges(e->style(id)).t;
  const float bottom = vh + t.scrollYAt();
  const auto& paras = t.paragraphs();
  for (int64_t p = t.topPara(); p < static_cast<int64_t>(paras.size()); p++) {
    const float y = t.paraTop(p);
    if (y > bottom) break;
    n.LineBoxes.push_back({p, 0, {box.X, box.Y + top + y - t.scrollYAt(), box.W, paras[static_cast<size_t>(p)].h}});
  }
}

void editorWidget::accessEdit(const platform::SurfaceEvent& req) {
  textEdit& t = *ed_;
  switch (req.Action) {
    case platform::ActSetValue:
      t.select(0, t.n());
      t.insert(req.Text, false, 0, 0);
      return;
    case platform::ActSelectText:
      t.cancelComposition();
      t.select(req.From, req.To);
      return;
    case platform::ActInsertText:
      t.insert(req.Text, false, 0, 0);
      return;
    default:
      return;
  }
}

std::shared_ptr<ui::clientEditor> editorWidget::client() {
  if (!cl_) cl_ = std::make_shared<ui::clientEditor>(ed_->place.e, ed_->place.id, ed_->place.gen, this);
  return cl_;
}

void editorWidget::carry(const std::shared_ptr<Widget>& previous) {
  if (auto* prev = dynamic_cast<editorWidget*>(previous.get())) ed_->carry(&prev->editor());
}

std::pair<float, float> editorWidget::measureContent(float w, float h) { return ed_->measureContent(w, h); }

std::pair<float, bool> editorWidget::firstBaseline() {
  auto [ok, b] = ed_->firstBaseline();
  return {b, ok};
}

textEdit* newTextEdit(engine& e, nodeID id, const reactive::Signal<std::string>* value, TextBuffer* buf, bool multi) {
  editHost h;
  engine* en = &e;
  h.now = [en] { return en->h ? static_cast<int64_t>(en->h->now().time_since_epoch().count()) : 0; };
  h.readClipboard = [en] { return en->h ? en->h->clipboard().read() : std::string(); };
  h.writeClipboard = [en](const std::string& t) {
    if (en->h) en->h->clipboard().write(t);
  };
  const uint32_t gen = e.n(id).gen;
  h.userChanged = [en, id, gen] {
    if (en->alive(id, gen)) en->userChanged(id);
  };
  // The node's accessible value mirrors the bound text, except that a
  // password never enters the accessibility record at all. The editor is made
  // right below and outlives its watcher, which is the only caller.
  auto self = std::make_shared<textEdit*>(nullptr);
  h.valueSeen = [en, id, gen, self](const std::string& v) {
    if (!*self || !en->alive(id, gen)) return;
    nodeExt& X = en->x(id);
    const std::string& shown = (*self)->password ? std::string() : v;
    if (X.value == shown) return;
    X.value = shown;
    en->mark(id, kDirtyAccess);
  };
  auto ed = std::make_unique<textEdit>(std::move(h), value, buf, multi);
  textEdit* t = ed.get();
  *self = t;
  t->place.e = en;
  t->place.id = id;
  t->place.gen = gen;
  auto w = std::make_shared<editorWidget>(std::move(ed));

  nodeExt& X = e.x(id);
  X.widget = w;
  // The handlers hold the widget weakly: the node owns it, and a handler that
  // outlives it finds nothing to do.
  std::weak_ptr<editorWidget> weak = w;
  X.onScroll = [weak, en](float dx, float dy) {
    auto s = weak.lock();
    return s && s->editor().scrollBy(dx, dy, en->mods & 1);
  };
  X.onKey = [weak](const KeyEvent& k) {
    auto s = weak.lock();
    return s && s->editor().editKey(k);
  };
  X.onPointer = [weak](const PointerEvent& ev) {
    if (auto s = weak.lock()) s->editor().pointer(ev);
  };
  X.draw = [weak](Painter& p, const scene::Rect& r) {
    if (auto s = weak.lock()) s->editor().draw(p, r.X, r.Y, r.W, r.H);
  };
  X.onMenu = [weak](bool byKey, float x, float y) {
    if (auto s = weak.lock()) s->editor().menuAtPoint(byKey, x, y);
  };
  X.onFocus = [weak](bool in) {
    if (auto s = weak.lock(); s && in) s->editor().focusIn();
  };
  X.fingerPans = false;
  // Tabbing into an input selects its text.
  X.onTabIn = [weak](bool) {
    if (auto s = weak.lock()) s->editor().Command("selectAll", true);
  };
  e.n(id).flags |= kFocusable | kPointerTarget | kTextEdit;

  e.takeCommands();
  if (!e.activeFn) e.activeFn = [en](bool has) { en->setKeyboard(has); };
  e.middlePress = [en](nodeID target, nodeID focus, bool keep, float x, float y) {
    return en->pastePrimary(target, focus, keep, x, y);
  };

  if (X.owner) X.owner.Within([t] { t->watch(); });
  else t->watch();
  return t;
}

textEdit* newTextEdit(engine& e, nodeID id, reactive::Signal<std::string> value, bool multi) {
  auto held = std::make_unique<reactive::Signal<std::string>>(std::move(value));
  textEdit* t = newTextEdit(e, id, held.get(), nullptr, multi);
  if (auto* w = dynamic_cast<editorWidget*>(e.x(id).widget.get())) w->hold(std::move(held));
  return t;
}

textEdit* editorOf(engine& e, nodeID id) {
  if (id == 0 || id >= e.ext.size() || !e.ext[id]) return nullptr;
  auto* w = dynamic_cast<editorWidget*>(e.ext[id]->widget.get());
  return w ? &w->editor() : nullptr;
}

}  // namespace vesk::ui
