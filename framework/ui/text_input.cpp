#include "framework/ui/text_input.h"

#include "framework/style/options.h"
#include "framework/ui/editor_node.h"
#include "framework/ui/menu_trigger.h"

namespace vesk::ui {

namespace {

constexpr uint8_t kRoleTextBox = 9;
constexpr uint8_t kCursorText = 3;

}  // namespace

textEdit* TextInputElement::live() const {
  const nodeID id = node();
  return id ? editorOf(*eng(), id) : nullptr;
}

TextInputElement TextInputElement::Search() const {
  if (textEdit* t = live()) {
    t->search = true;
    eng()->mark(id, kDirtyAccess);
  }
  return *this;
}

void TextInputElement::setPassword(bool on) const {
  textEdit* t = live();
  if (!t || t->multiLine() || on == t->password) return;
  t->setPassword(on);
  // The accessible value follows the bound text only outside password mode.
  nodeExt& X = eng()->x(id);
  X.value = on ? std::string() : t->string();
  eng()->mark(id, kDirtyAccess);
}

void TextInputElement::setPlaceholder(const std::string& s) const {
  textEdit* t = live();
  if (!t) return;
  nodeExt& X = eng()->x(id);
  if (!X.named) X.label = s;
  t->placeholder = s;
  uint32_t bits = kDirtyAccess | kDirtyRepaint;
  // A single-line input's measured size may follow its placeholder.
  if (!t->multiLine()) bits |= kDirtyLayout;
  eng()->mark(id, bits);
}

TextInputElement TextInputElement::OnSubmit(std::function<void()> fn) const {
  if (textEdit* t = live()) t->submit = std::move(fn);
  return *this;
}

void editMenu(Element el, textEdit* editor) {
  const nodeID id = el.node();
  if (!id || !editor) return;
  ContextMenu(el, [](Menu& m) { m.EditItems(); });
  engine& e = *el.eng();
  auto menu = e.x(id).onMenu;
  e.x(id).onMenu = [el, menu](bool byKey, float x, float y) {
    if (!el.node()) return;
    if (textEdit* t = editorOf(*el.eng(), el.id)) t->menuAtPoint(byKey, x, y);
    if (menu && el.node()) menu(byKey, x, y);
  };
}

TextInputElement TextInputBase(reactive::Signal<std::string> value) {
  Element el = add(kBox, "ui.TextInputBase");
  el.baseStyle({style::Cursor(style::CursorShape(kCursorText))});
  el.Role(kRoleTextBox);
  const nodeID id = el.node();
  if (!id) return TextInputElement(el, nullptr);
  textEdit* t = newTextEdit(*el.eng(), id, std::move(value), false);
  editMenu(el, t);
  return TextInputElement(el, t);
}

}  // namespace vesk::ui
