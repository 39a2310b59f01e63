// The text input element: a single-line editor on a string signal with the
// standard edit context menu, and its options (search field, password mode,
// placeholder, submit). A password input keeps its text inside the editor: the
// platform, the accessibility tree, the clipboard and the primary selection
// never see it.
//
// THREAD-SAFETY: UI thread only, while a view builds elements.
#ifndef FRAMEWORK_UI_TEXT_INPUT_H_
#define FRAMEWORK_UI_TEXT_INPUT_H_

#include <functional>
#include <string>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/bindings.h"
#include "framework/ui/editor.h"
#include "framework/ui/element.h"

namespace vesk::ui {

class TextInputElement : public Element {
 public:
  TextInputElement() = default;
  TextInputElement(Element el, textEdit* editor) : Element(el), ed(editor) {}

  // Marks the input as a search field.
  TextInputElement Search() const;
  // Password mode from a bool, a function or a signal of one; a multi-line
  // editor ignores it.
  template <typename V>
  TextInputElement Password(V&& v) const {
    if (!node()) return *this;
    const TextInputElement self = *this;
    bindBool(std::forward<V>(v), [self](bool on) { self.setPassword(on); });
    return *this;
  }
  // The placeholder text from a string, a function or a signal of one.
  template <typename V>
  TextInputElement Placeholder(V&& v) const {
    if (!node()) return *this;
    const TextInputElement self = *this;
    bindString(std::forward<V>(v), [self](const std::string& s) { self.setPlaceholder(s); });
    return *this;
  }
  // Run by Enter.
  TextInputElement OnSubmit(std::function<void()> fn) const;

  // The editor serving the element; valid while the element's node lives.
  textEdit* ed = nullptr;

 private:
  // The editor while the node is still the one the element was made for.
  textEdit* live() const;
  void setPassword(bool on) const;
  void setPlaceholder(const std::string& s) const;
};

// A single-line text input on |value|, with the I-beam cursor, the text box
// role and the edit context menu.
TextInputElement TextInputBase(reactive::Signal<std::string> value);

// Gives |el| the standard edit context menu; the editor puts its caret first.
void editMenu(Element el, textEdit* editor);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_TEXT_INPUT_H_
