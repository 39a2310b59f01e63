// What the platform's input method hears about the focused editor: one state
// whenever it changes, the empty state once no editor is active any longer,
// and nothing in between. Text and composition events go the other way, to the
// focused editor.
#include <cmath>

#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

bool sameRect(const platform::RectF& a, const platform::RectF& b) {
  return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H;
}

bool sameTraits(const platform::TextTraits& a, const platform::TextTraits& b) {
  return a.Keyboard == b.Keyboard && a.ReturnKey == b.ReturnKey && a.Capitalize == b.Capitalize &&
         a.Autocorrect == b.Autocorrect && a.Autofill == b.Autofill && a.Multiline == b.Multiline &&
         a.Secure == b.Secure;
}

// Field by field; the client by identity.
bool sameInput(const platform::TextInputState& a, const platform::TextInputState& b) {
  return a.Active == b.Active && sameRect(a.Caret, b.Caret) && a.Text == b.Text && a.Start == b.Start &&
         a.End == b.End && a.Client == b.Client && a.NoInputMethod == b.NoInputMethod &&
         sameTraits(a.Traits, b.Traits) && a.ShowKeyboard == b.ShowKeyboard;
}

// The focused node's editor widget, held so a callback cannot free it under us.
std::shared_ptr<Widget> focusedEditor(engine& e) {
  const nodeID f = e.focused;
  if (!f || f >= e.nodes.size() || (e.nodes[f].flags & kRetired) || !e.ext[f]) return nullptr;
  std::shared_ptr<Widget> w = e.ext[f]->widget;
  return dynamic_cast<textEditor*>(w.get()) ? w : nullptr;
}

}  // namespace

void engine::tellTextInput(const platform::TextInputState& s, std::shared_ptr<platform::TextInputClient> keep) {
  if (sentInputSet && sameInput(sentInput, s)) return;
  sentInput = s;
  sentInputSet = true;
  // The previous client stays alive until the platform has the new state.
  std::shared_ptr<platform::TextInputClient> old = std::move(sentClient);
  sentClient = s.Client && keep.get() == s.Client ? std::move(keep) : nullptr;
  if (h) h->setTextInput(sentInput);
}

void engine::updateTextInput() {
  std::shared_ptr<Widget> w = focusedEditor(*this);
  auto* ed = dynamic_cast<textEditor*>(w.get());
  if (!ed || unfocused) {
    if (textInput != 0) {
      textInput = 0;
      tellTextInput({}, nullptr);
    }
    return;
  }
  if (textInput != focused) {
    textInput = focused;
    if (auto* f = dynamic_cast<inputFocusIn*>(w.get())) f->focusIn();
  }
  const platform::TextInputState s = ed->inputState();
  platform::TextInputState zoomed = s;
  if (zoom && zoom->z != 1 && std::isfinite(zoom->z) && zoom->z > 0) {
    const double z = zoom->z;
    zoomed.Caret = {s.Caret.X * z, s.Caret.Y * z, s.Caret.W * z, s.Caret.H * z};
  }
  tellTextInput(zoomed, s.Client ? ed->inputClientRef() : nullptr);
  updatePrimary(w.get(), s);
}

void engine::textEvent(const platform::SurfaceEvent& ev) {
  std::shared_ptr<Widget> w = focusedEditor(*this);
  auto* ed = dynamic_cast<textEditor*>(w.get());
  if (!ed) return;
  handle([&] { ed->insert(ev.Text, ev.Replace, ev.From, ev.To); });
}

bool engine::compositionEvent(const platform::SurfaceEvent& ev) {
  std::shared_ptr<Widget> w = focusedEditor(*this);
  auto* ed = dynamic_cast<textEditor*>(w.get());
  if (!ed) return false;
  // Text that arrives while the window lacks the keyboard focus was not
  // typed into it.
  if (unfocused && !ev.Text.empty()) return false;
  handle([&] { ed->compose(ev.Text, ev.Caret, ev.Replace, ev.From, ev.To); });
  return true;
}

}  // namespace vesk::ui
