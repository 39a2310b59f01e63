// The window's size and scale as the engine lays out and paints, with the zoom
// applied when one is set.
#include "framework/ui/element.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

void engine::setSize(float w, float h, float s) {
  float ww = w, wh = h, ps = s;
  if (zoom) {
    zoom->w = w;
    zoom->h = h;
    zoom->scale = s;
    if (zoom->z != 1) {
      ww = w / zoom->z;
      wh = h / zoom->z;
      ps = s * zoom->z;
    }
  }
  if (ps != scale) {
    scale = ps;
    markAll(kDirtyPaint);
  }
  if (ww == width && wh == height && (!scaleSig || scaleSig->Peek() == s)) return;
  width = ww;
  height = wh;
  if (sizeSig || scaleSig) {
    // handle runs the function at once, as one batch.
    handle([this, ww, wh, s] {
      if (sizeSig) sizeSig->Set(std::pair<float, float>(ww, wh));
      if (scaleSig) scaleSig->Set(s);
    });
  }
}

TitleBar engine::titleBar(const TitleBar& host_bar) const {
  if (!zoom || zoom->z == 1) return host_bar;
  float z = zoom->z;
  return {host_bar.Height / z, host_bar.Left / z, host_bar.Right / z, host_bar.Bottom / z, 0, 0};
}

reactive::Signal<std::pair<float, float>> WindowSizeSignal(const Context& c) {
  if (!c.e) throw Misuse("ui: WindowSizeSignal of a closed window");
  if (!c.e->sizeSig) c.e->sizeSig = reactive::NewSignal(std::pair<float, float>(c.e->width, c.e->height));
  return *c.e->sizeSig;
}

}  // namespace vesk::ui
