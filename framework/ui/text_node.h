// Text elements: a node of kind text holding one string, set once or bound to a
// signal, memo or function.
#ifndef FRAMEWORK_UI_TEXT_NODE_H_
#define FRAMEWORK_UI_TEXT_NODE_H_

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "framework/ui/element.h"

namespace vesk::ui {

// Adds a text node under the current context.
Element Text(const std::string& s);
// Binds a text node to a reader: set now and whenever what it read changes.
void bindText(Element el, std::function<std::string()> read);

template <typename V>
  requires(valueOf<V, std::string> && !std::convertible_to<V, std::string>)
Element Text(V&& v) {
  Element el = Text(std::string());
  using D = std::decay_t<V>;
  if constexpr (std::same_as<D, reactive::Signal<std::string>> || std::same_as<D, reactive::Memo<std::string>>) {
    D src = v;
    bindText(el, [src] { return std::string(src.Get()); });
  } else {
    bindText(el, [fn = D(std::forward<V>(v))] { return std::string(fn()); });
  }
  return el;
}

// The widest word of a one-line plain ASCII layout measured on its glyphs, or
// nothing when the text is not that simple.
std::optional<float> widestPlainASCII(const text::Layout& l);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_TEXT_NODE_H_
