// Building the node tree: Element handles, the builders and the conversions of
// loosely typed values.
//
// An Element is a plain 16-byte value: the engine's slot and serial in the
// UI-thread engine table, the node id and its generation. A closed engine's slot
// is cleared, so an Element (or a posted closure) that outlives its window finds
// nothing instead of touching freed memory. Every method on a stale Element does
// nothing and answers the element, so builder chains continue.
#ifndef FRAMEWORK_UI_ELEMENT_H_
#define FRAMEWORK_UI_ELEMENT_H_

#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "framework/base/misuse.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/internal/styleattr/attr.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

struct NativeGlassSpec;
struct ContentTransition;
class accessProps;

struct FocusOptions {
  bool PreventScroll = false;
  bool FocusVisible = false;
};

// The engine of a table slot when its serial still matches; null otherwise.
engine* engineAt(uint32_t slot, uint32_t serial);

// A value, a callable returning one, or a reactive source of one.
template <typename V, typename T>
concept valueOf = std::convertible_to<V, T> || std::same_as<std::decay_t<V>, reactive::Signal<T>> ||
                  std::same_as<std::decay_t<V>, reactive::Memo<T>> ||
                  (std::invocable<V> && std::convertible_to<std::invoke_result_t<V>, T>);

class Element {
 public:
  Element() = default;
  Element(engine* e, nodeID id);

  // The node id while the element is live, else 0.
  nodeID node() const;
  engine* eng() const;

  Element Children(const std::function<void()>& fn) const;
  Element OnClick(std::function<void()> fn) const;
  Element OnHover(std::function<void(bool)> fn) const;
  Element OnPointer(std::function<void(const PointerEvent&)> fn) const;
  Element OnPointerMove(std::function<void(float, float)> fn) const;
  Element OnKey(std::function<bool(const KeyEvent&)> fn) const;
  // The application scrolls the element: |fn| gets the wheel with X and Y
  // relative to the element and answers whether it took the scroll.
  Element OnScroll(std::function<bool(const ScrollEvent&)> fn) const;
  Element OnFocus(std::function<void(bool)> fn) const;
  Element KeepFocus() const;
  // Makes the element a drag region: a press there moves the window and a
  // double click does what one on a title bar does (titlebar.cpp).
  Element DragWindow() const;
  Element Role(uint8_t role) const;
  // Asks the platform for a native glass view at the element (materials.h).
  Element NativeGlass(const NativeGlassSpec& look) const;
  // Paints |m| in place of the element's background; a material that makes
  // one instance per element is asked for it here.
  Element Material(std::shared_ptr<ui::Material> m) const;
  void Repaint() const;
  // Animates changes of what the element shows: a text cross-fades or rolls
  // its changed characters (motion_content.cpp).
  Element ContentTransition(const ui::ContentTransition& settings) const;
  scene::Rect Bounds() const;
  template <typename... O>
    requires(std::same_as<O, FocusOptions> && ...)
  Element Focus(O... opts) const {
    if constexpr (sizeof...(O) > 1) {
      throw Misuse("ui: Focus takes at most one FocusOptions");
    } else {
      return focus(FocusOptions{opts...});
    }
  }
  Element setBaseStyleID(uint32_t id) const;
  // Applies style options: each run of constants is one constant layer, each
  // changing option (a function, signal, memo, When or Dynamic) a bound layer.
  Element Style(std::initializer_list<styleattr::Attr> attrs) const;
  // Sets the node's base style from constant options; a changing one raises.
  Element baseStyle(std::initializer_list<styleattr::Attr> attrs) const;
  // Gives the element a key (logged, and stored all the same, when a sibling
  // already holds an equal one); nullptr removes it.
  template <typename T>
  Element Key(T k, std::source_location at = std::source_location::current()) const {
    if constexpr (std::is_null_pointer_v<T>) {
      return key(elementKey{}, at);
    } else {
      return key(elementKey::Of(std::move(k)), at);
    }
  }

  template <typename V>
    requires valueOf<V, std::string>
  Element Label(V&& v) const {
    return bindValue<std::string>(std::forward<V>(v), [](Element el, const std::string& s) { el.setLabel(s); }, true);
  }
  template <typename V>
    requires valueOf<V, bool>
  Element Hidden(V&& v) const {
    return bindValue<bool>(std::forward<V>(v), [](Element el, bool b) { el.setHidden(b); });
  }
  template <typename V>
    requires valueOf<V, bool>
  Element Checked(V&& v) const {
    return bindValue<bool>(std::forward<V>(v), [](Element el, bool b) { el.setChecked(b); });
  }
  template <typename V>
    requires valueOf<V, bool>
  Element Disabled(V&& v) const {
    return bindValue<bool>(std::forward<V>(v), [](Element el, bool b) { el.setDisabled(b); });
  }

  // Accessibility properties (access_props.cpp). prop runs |edit| on the
  // element's properties record, made on first use, and marks the node.
  Element prop(const std::function<void(accessProps&)>& edit) const;
  // Adds a displayed shortcut text (words are not repeated); empty does nothing.
  Element KeyShortcuts(std::string_view text) const;
  // 1 horizontal, 2 vertical, anything else neither.
  Element Orientation(int orientation) const;
  Element Step(double step) const;
  // Marks a control: its properties never decide read-only.
  Element control() const;
  template <typename V>
    requires valueOf<V, bool>
  Element AccessSelected(V&& v) const {
    return bindValue<bool>(std::forward<V>(v), [](Element el, bool b) { el.setAccessSelected(b); });
  }
  template <typename V>
    requires valueOf<V, bool>
  Element AccessDisabled(V&& v) const {
    return bindValue<bool>(std::forward<V>(v), [](Element el, bool b) { el.setAccessDisabled(b); });
  }
  template <typename V>
    requires valueOf<V, bool>
  Element IgnoreInput(V&& v) const {
    return bindValue<bool>(std::forward<V>(v), [](Element el, bool b) { el.setIgnoreInput(b); });
  }

  friend bool operator==(const Element&, const Element&) = default;

  uint32_t slot = 0;
  uint32_t serial = 0;
  nodeID id = 0;
  uint32_t gen = 0;

 private:
  Element focus(FocusOptions o) const;
  Element key(const elementKey& k, const std::source_location& at) const;
  void setLabel(const std::string& s) const;
  void setHidden(bool off) const;
  void setChecked(bool on) const;
  void setDisabled(bool on) const;
  void setAccessSelected(bool on) const;
  void setAccessDisabled(bool on) const;
  void setIgnoreInput(bool on) const;

  // Constants set once; callables and sources set now and on every change for as
  // long as the current owner lives.
  template <typename T, typename V, typename S>
  Element bindValue(V&& v, S set, bool supersede = false) const {
    if (!node()) return *this;
    Element el = *this;
    uint32_t by = 0;
    if (supersede) by = ++eng()->x(id).labelBy;
    auto guarded = [el, by, supersede, set](const T& value) {
      engine* e = el.eng();
      if (!el.node()) return;
      if (supersede && e->x(el.id).labelBy != by) return;
      set(el, value);
    };
    using D = std::decay_t<V>;
    if constexpr (std::convertible_to<V, T> && !std::invocable<V>) {
      guarded(T(std::forward<V>(v)));
    } else if constexpr (std::same_as<D, reactive::Signal<T>> || std::same_as<D, reactive::Memo<T>>) {
      D src = v;
      reactive::Bind([src] { return T(src.Get()); }, guarded);
    } else {
      reactive::Bind([fn = D(std::forward<V>(v))] { return T(fn()); }, guarded);
    }
    return *this;
  }
};
static_assert(sizeof(Element) == 16 && std::is_trivially_copyable_v<Element>);

// Runs |fn| with the context's building parent and insertion point moved, as a
// view body; restores all of it on the way out, also when fn throws.
void in(Context& c, nodeID parent, nodeID before, const std::function<void()>& fn);
// Makes a node of |kind| at the current insertion point. |who| names the public
// constructor for the error raised outside a view.
Element add(uint8_t kind, const char* who);
// The text of the error raised when an element is made outside a view.
std::string madeOutside(const char* who);
// Runs |fn| later on the UI thread as an event handler of the engine, or never
// when the engine closed meanwhile. Any thread.
void Post(const Context& c, std::function<void()> fn);
void WriteClipboard(const Context& c, const std::string& text);
std::string Locale(const Context& c);

// The chosen theme (tracked); SetTheme(nullptr) follows the system appearance.
std::shared_ptr<const Theme> ThemeOf(const Context& c);
void SetTheme(const Context& c, std::shared_ptr<const Theme> t);
// A reader of whether the window is hidden or occluded (tracked where read).
std::function<bool()> WindowHidden(const Context& c);
void SetThemes(const Context& c, std::shared_ptr<const Theme> light, std::shared_ptr<const Theme> dark);
// The frame's time during a frame, so every animation of one frame sees the same
// instant; the host's clock otherwise.
Time Now(const Context& c);
// The window's size in dips as the engine lays out, made on first use with the
// current size (0 × 0 before the first layout). UI thread.
reactive::Signal<std::pair<float, float>> WindowSizeSignal(const Context& c);
// The current view context; raises misuse outside a view, a window's handlers
// and its effects.
Context Current();

Element Box();
Element Column();
Element Row();

// User edits of bound values: set only when the value differs (NaN always does).
void setByUser(const reactive::Signal<int>& s, engine& e, nodeID id, int v);
void setByUser(const reactive::Signal<double>& s, engine& e, nodeID id, double v);
void setByUser(const reactive::Signal<std::string>& s, engine& e, nodeID id, const std::string& v);

std::string anyString(const std::any& v);
bool anyBool(const std::any& v);
double anyFloat(const std::any& v);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_ELEMENT_H_
