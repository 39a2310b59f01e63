// The editor on its node: the widget the input code finds there, the handlers
// it installs and the engine-wide edit-role handlers.
#include "framework/ui/editor_node.h"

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

std::shared_ptr<clientEditor> editorWidget::client() {
  if (!cl_) cl_ = std::make_shared<clientEditor>(ed_->place.e, ed_->place.id, ed_->place.gen, this);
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
  auto ed = std::make_unique<textEdit>(std::move(h), value, buf, multi);
  textEdit* t = ed.get();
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

  namespace ek = platform::event_kind;
  if (!e.events.count(ek::kEditCommand)) {
    e.events[ek::kEditCommand] = [en](const platform::SurfaceEvent& ev) { return en->command(ev.Text, true); };
    e.events[ek::kEditCommandEnabled] = [en](const platform::SurfaceEvent& ev) {
      return en->command(ev.Text, false);
    };
  }
  if (!e.activeFn) e.activeFn = [en](bool has) { en->setKeyboard(has); };

  if (X.owner) X.owner.Within([t] { t->watch(); });
  else t->watch();
  return t;
}

textEdit* editorOf(engine& e, nodeID id) {
  if (id == 0 || id >= e.ext.size() || !e.ext[id]) return nullptr;
  auto* w = dynamic_cast<editorWidget*>(e.ext[id]->widget.get());
  return w ? &w->editor() : nullptr;
}

}  // namespace vesk::ui
