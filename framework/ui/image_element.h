// Image and icon elements: a bitmap or SVG fitted into the element's box, and
// an SVG drawn as a one-colour glyph in the element's text colour, as tall as
// its font size.
//
// THREAD-SAFETY: UI thread only. Sources may be made on other threads and handed
// over through signals written on the UI thread.
#ifndef FRAMEWORK_UI_IMAGE_ELEMENT_H_
#define FRAMEWORK_UI_IMAGE_ELEMENT_H_

#include <array>
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/bitmap.h"
#include "framework/ui/element.h"
#include "framework/ui/image_source.h"
#include "framework/ui/motion_content.h"
#include "framework/ui/svg_image.h"

namespace vesk::ui {

class imageState;

struct ImageElement : Element {
  std::shared_ptr<imageState> st;
  // Stores the fit mode and draws again.
  ImageElement Fit(ui::Fit fit) const;
};

// One per image node, kept as the node's widget.
class imageState : public Widget, public contentSource {
 public:
  engine* e = nullptr;
  Element el;
  nodeID id = 0;
  ImageSource src;
  ui::Fit fit = FitContain;
  bool gray = false;
  std::array<float, 2> pos{};
  bool sized = false;
  // The hooks of a content transition; empty unless one is installed.
  std::function<void(const ImageSource& old)> changed;
  std::function<bool(Painter&, float, float, float, float)> paint;

  void contentTransition(const std::shared_ptr<contentMotion>& m) override;
  void set(ImageSource s);
  void resize(const ImageSource& s);
  void view(const ImageSource& s);
  void unview(const ImageSource& s);
  ImageElement made();
};

// One per icon node, kept as the node's widget.
class iconState : public Widget, public iconContent, public contentSource {
 public:
  engine* e = nullptr;
  Element el;
  nodeID id = 0;
  std::shared_ptr<const SVG> s;
  std::function<void(const std::shared_ptr<const SVG>& old)> changed;
  std::function<bool(Painter&, float, float, float, float, style::Color)> paint;

  void contentTransition(const std::shared_ptr<contentMotion>& m) override;
  void set(std::shared_ptr<const SVG> svg);
  std::pair<float, float> measureContent(float w, float h) override;
};

// (w, h) of a source; 0 x 0 for none.
std::pair<float, float> sizeOf(const ImageSource& s);

std::shared_ptr<imageState> newImage();
ImageElement bitmapImage(std::shared_ptr<Bitmap> b);
ImageElement svgImage(std::shared_ptr<const SVG> s);
// An image element that follows |get| in an effect under the current owner.
ImageElement boundImage(std::function<ImageSource()> get);
std::shared_ptr<iconState> newIcon();
Element boundIcon(std::function<std::shared_ptr<const SVG>()> get);

template <typename T>
concept imageGetter = std::invocable<T> && std::convertible_to<std::invoke_result_t<T>, ImageSource>;
template <typename T>
concept iconGetter =
    std::invocable<T> && std::convertible_to<std::invoke_result_t<T>, std::shared_ptr<const SVG>>;

inline ImageElement Image(std::shared_ptr<Bitmap> b) { return bitmapImage(std::move(b)); }
inline ImageElement Image(std::shared_ptr<const SVG> s) { return svgImage(std::move(s)); }
// A changing source: a getter, or a signal or memo of ImageSource. Any other
// kind of value does not compile.
template <typename V>
  requires(imageGetter<V> || std::same_as<std::decay_t<V>, reactive::Signal<ImageSource>> ||
           std::same_as<std::decay_t<V>, reactive::Memo<ImageSource>> ||
           std::same_as<std::decay_t<V>, ImageSource>)
ImageElement Image(V&& v) {
  using D = std::decay_t<V>;
  if constexpr (std::same_as<D, ImageSource>) {
    auto st = newImage();
    st->src = v;
    return st->made();
  } else if constexpr (imageGetter<V>) {
    return boundImage(std::function<ImageSource()>(std::forward<V>(v)));
  } else {
    D src = v;
    return boundImage([src] { return src.Get(); });
  }
}

Element Icon(std::shared_ptr<const SVG> s);
template <typename V>
  requires(iconGetter<V> || std::same_as<std::decay_t<V>, reactive::Signal<std::shared_ptr<const SVG>>> ||
           std::same_as<std::decay_t<V>, reactive::Memo<std::shared_ptr<const SVG>>>)
Element Icon(V&& v) {
  using D = std::decay_t<V>;
  if constexpr (iconGetter<V>) {
    return boundIcon(std::function<std::shared_ptr<const SVG>()>(std::forward<V>(v)));
  } else {
    D src = v;
    return boundIcon([src] { return src.Get(); });
  }
}

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_IMAGE_ELEMENT_H_
