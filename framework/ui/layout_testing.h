// Small trees for the layout tests: a window on the test host, boxes and text
// nodes with compiled styles, and widgets that are one more implementation of
// the measuring interfaces.
#ifndef FRAMEWORK_UI_LAYOUT_TESTING_H_
#define FRAMEWORK_UI_LAYOUT_TESTING_H_

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "framework/ui/access.h"
#include "framework/ui/engine.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/spring.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui::testing {

// The keyboard shortcut text the node's accessibility properties carry.
inline std::string keysOf(const nodeExt& x) {
  const auto* p = dynamic_cast<const accessProps*>(x.props.get());
  return p && (p->has & kPropKeys) ? p->keys : "";
}

inline style::Length Px(float v) { return style::Length(v == 0 ? -1 : v); }
inline style::Length Pct(float p) { return style::Length(-1000000.0f - p); }
inline constexpr style::Length kMinContent{-3}, kMaxContent{-4}, kFitContent{-5};

inline style::Edges Sides(float t, float r, float b, float l) {
  style::Edges e;
  e.Top = t, e.Right = r, e.Bottom = b, e.Left = l;
  e.set = true;
  return e;
}
inline style::Edges All(float v) { return Sides(v, v, v, v); }

inline cstyle Sized(float w, float h) {
  cstyle s{};
  if (w) s.Width = Px(w);
  if (h) s.Height = Px(h);
  return s;
}
inline cstyle RowStyle() {
  cstyle s{};
  s.Direction = style::Axis::Row;
  return s;
}
// A style of the fixture font: "Vesk Mono" draws every ASCII letter 0.5 em wide
// and the space 0.25 em.
inline cstyle MonoText(float size) {
  cstyle s{};
  s.Font = "Vesk Mono";
  s.MarkSet(95);
  s.FontSize = size;
  s.MarkSet(96);
  return s;
}

struct Win {
  TestHost host;
  engine e{&host};

  explicit Win(float w = 400, float h = 300) {
    e.width = w;
    e.height = h;
  }
  uint32_t St(cstyle s) { return e.styles.internp(s); }
  nodeID Box(nodeID parent, cstyle s = {}) {
    nodeID id = e.alloc(kBox);
    e.insert(parent, id, 0);
    e.setStyle(id, St(s));
    return id;
  }
  nodeID Group(nodeID parent) {
    nodeID id = e.alloc(kGroup);
    e.insert(parent, id, 0);
    return id;
  }
  nodeID Text(nodeID parent, std::string t, cstyle s = {}) {
    nodeID id = e.alloc(kText);
    e.texts[id] = std::move(t);
    e.insert(parent, id, 0);
    e.setStyle(id, St(s));
    return id;
  }
  void Restyle(nodeID id, cstyle s) { e.setStyle(id, St(s)); }
  // Restyles |id| from |from| to |to| through a linear animation of |span|,
  // framing it as it starts and again |at| into it.
  void AnimateStyle(nodeID id, const cstyle& from, const cstyle& to, std::chrono::milliseconds span,
                    std::chrono::milliseconds at) {
    Transition t;
    t.Animation.Duration = span;
    t.Animation.Ease = Linear;
    e.handle([&] {
      Restyle(id, to);
      animateWith(e, id, &from, to, t, t.Animation);
    });
    e.frame(host.now());
    host.advance(at);
    e.frame(host.now());
  }
  void Lay() { e.layout(); }
  const node& N(nodeID id) { return e.n(id); }
  // x, y, w, h of a node.
  std::vector<float> Rect(nodeID id) {
    const node& n = e.n(id);
    return {n.x, n.y, n.w, n.h};
  }
};

// A widget whose content size is fixed (an icon) or whose width follows the space
// it is given (like a text editor).
class FixedIcon : public Widget, public iconContent {
 public:
  FixedIcon(float w, float h) : w_(w), h_(h) {}
  std::pair<float, float> measureContent(float, float) override { return {w_, h_}; }

 private:
  float w_, h_;
};
class Editor : public Widget, public contentMeasurer {
 public:
  explicit Editor(float natural, float line) : natural_(natural), line_(line) {}
  std::pair<float, float> measureContent(float w, float) override {
    const float got = w < natural_ ? w : natural_;
    const float lines = got > 0 && got < natural_ ? 2 : 1;
    return {got, lines * line_};
  }

 private:
  float natural_, line_;
};

}  // namespace vesk::ui::testing

#endif  // FRAMEWORK_UI_LAYOUT_TESTING_H_
