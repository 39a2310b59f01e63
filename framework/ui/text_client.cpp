#include "framework/ui/text_client.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

platform::TextRange orderedAtZero(platform::TextRange r) {
  int64_t a = std::max<int64_t>(r.Start, 0), b = std::max<int64_t>(r.End, 0);
  if (a > b) std::swap(a, b);
  return {a, b};
}

}  // namespace

ui::TextInputClient* clientEditor::client() {
  engine& e = *e_;
  if (e.closed || e.closing || !c_) return nullptr;
  if (e.focused != id_ || !e.alive(id_, gen_) || e.disabledUp(id_)) return nullptr;
  if (auto* o = dynamic_cast<TextInputOptions*>(c_); o && o->ReadOnly()) return nullptr;
  return c_;
}

void clientEditor::changedStep() {
  // The input method's next question must see the new text and caret.
  e_->wake();
  if (!e_->closed && !e_->closing) e_->updateTextInput();
}

std::pair<std::string, platform::TextRange> clientEditor::TextForRange(platform::TextRange r) {
  ui::TextInputClient* c = client();
  if (!c) return {};
  std::pair<std::string, platform::TextRange> out;
  const platform::TextRange range = orderedAtZero(r);
  e_->handle([&] { out = c->TextForRange(range); });
  return out;
}

platform::TextSelection clientEditor::Selection() {
  ui::TextInputClient* c = client();
  if (!c) return {};
  platform::TextSelection s;
  e_->handle([&] { s = c->Selection(); });
  s.Range = orderedAtZero(s.Range);
  return s;
}

std::pair<platform::TextRange, bool> clientEditor::MarkedRange() {
  ui::TextInputClient* c = client();
  if (!c) return {};
  std::pair<platform::TextRange, bool> m;
  e_->handle([&] { m = c->MarkedRange(); });
  m.first = orderedAtZero(m.first);
  return m;
}

void clientEditor::ReplaceText(std::optional<platform::TextRange> r, const std::string& text) {
  ui::TextInputClient* c = client();
  if (!c) return;
  e_->handle([&] { c->ReplaceText(r, text); });
  changedStep();
}

void clientEditor::SetMarkedText(std::optional<platform::TextRange> r, const std::string& text,
                                 platform::TextRange selected) {
  ui::TextInputClient* c = client();
  if (!c) return;
  e_->handle([&] { c->SetMarkedText(r, text, selected); });
  changedStep();
}

void clientEditor::UnmarkText() {
  ui::TextInputClient* c = client();
  if (!c) return;
  e_->handle([&] { c->UnmarkText(); });
  changedStep();
}

void clientEditor::SetTextSelection(platform::TextRange r) {
  ui::TextInputClient* c = client();
  auto* s = dynamic_cast<TextInputSelectionSetter*>(c);
  if (!s) return;
  const platform::TextRange range = orderedAtZero(r);
  e_->handle([&] { s->SetTextSelection(range); });
  changedStep();
}

std::tuple<platform::RectF, platform::TextRange, bool> clientEditor::BoundsForRange(platform::TextRange r) {
  ui::TextInputClient* c = client();
  if (!c) return {};
  std::tuple<scene::Rect, platform::TextRange, bool> got;
  e_->handle([&] { got = c->BoundsForRange(r); });
  engine& e = *e_;
  scene::Rect box = std::get<0>(got);
  const scene::Rect at = e.absRect(id_);
  box.X += at.X;
  box.Y += at.Y;
  box = e.posedRect(id_, box);
  platform::RectF out{box.X, box.Y, box.W, box.H};
  if (e.zoom && e.zoom->z != 1 && std::isfinite(e.zoom->z) && e.zoom->z > 0) {
    const double z = e.zoom->z;
    out = {out.X * z, out.Y * z, out.W * z, out.H * z};
  }
  return {out, std::get<1>(got), std::get<2>(got)};
}

std::pair<int64_t, bool> clientEditor::IndexForPoint(double x, double y) {
  // The platform never asks; answering not found is allowed and keeps the
  // adapter free of the reverse mapping through zoom and poses.
  (void)x, (void)y;
  return {0, false};
}

}  // namespace vesk::ui
