// Box layout: the box model every layout algorithm reads (lengths, edges, gaps,
// clamps), the records the arrangement routines share, and the interfaces layout
// finds on widgets and virtual lists. The routines themselves are members of
// `engine` (engine.h); everything here runs on the UI thread of one window.
//
// Geometry is in device-independent pixels as 32-bit floats. An available size
// of 1e30 or more is unbounded, and a percentage against it does not resolve.
#ifndef FRAMEWORK_UI_LAYOUT_H_
#define FRAMEWORK_UI_LAYOUT_H_

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/internal/scene/affine.h"
#include "framework/internal/text/layout.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/host.h"
#include "framework/ui/lay_meta.h"

namespace vesk::ui {

class engine;
using nodeID = uint32_t;

inline constexpr float kUnbounded = 1e30f;
// The largest size layout stores: a broken length (infinite, enormous) is cut to
// it so later sums stay finite and comparisons stay meaningful.
inline constexpr float kHugeSize = 1e29f;

inline bool bounded(float v) { return v < kUnbounded; }
// NaN becomes 0, anything beyond kHugeSize (either sign) becomes kHugeSize.
inline float sane(float v) {
  if (std::isnan(v)) return 0;
  if (v > kHugeSize) return kHugeSize;
  if (v < -kHugeSize) return -kHugeSize;
  return v;
}

// Length classes of the style encoding.
inline bool isFixed(style::Length l) {
  return l.v > 0 || l.v == -1 || (l.v > -1000000 && l.v <= -100000);
}
inline bool isPercent(style::Length l) { return l.v <= -1000000; }
inline bool isKeyword(style::Length l) { return l.IsIntrinsic(); }
// Fixed, or a percentage of a bounded basis.
inline bool resolves(style::Length l, float basis) {
  return isFixed(l) || (isPercent(l) && bounded(basis));
}
// (value, resolved); the value is finite.
std::pair<float, bool> resolveLen(style::Length l, float basis);

struct edges4 {
  float l = 0, t = 0, r = 0, b = 0;
};
// The four border widths: per side when that record is set or has a non-zero
// side, else BorderWidth on all four.
edges4 borders(const cstyle& s);
// Border plus padding on each side.
edges4 edges(const cstyle& s);
float padAlong(const cstyle& s, bool horizontal);
bool bordered(const cstyle& s);
// (horizontal, vertical): GapX / GapY when set on the style, else Gap.
std::pair<float, float> gaps(const cstyle& s);
// v clamped by max then min (the minimum wins), floored at 0; keywords count as
// unset.
float clampSize(float v, style::Length min, style::Length max, float basis);
float clampW(const cstyle& s, float v, float basis);
float clampH(const cstyle& s, float v, float basis);
// The offset that relative positioning adds to an in-flow child.
std::pair<float, float> relative(const cstyle& s, bool rtl, float wb, float hb);
// Whether a BackfaceHidden box is turned away from the viewer.
bool backTurned(const cstyle& s);
// Whether the transform list turns the box's back towards the viewer; painting
// owns transform lists and none turns a box yet.
inline bool transformsFaceAway(const cstyle&) { return false; }
inline bool autoMargin(float side) { return style::IsAutoMargin(side); }
inline float marginOf(float side) { return autoMargin(side) ? 0 : sane(side); }

// Widget capabilities layout looks for with dynamic_cast.
class contentMeasurer {
 public:
  virtual ~contentMeasurer() = default;
  // The content size at a content width and available height (1e30: none).
  virtual std::pair<float, float> measureContent(float w, float h) = 0;
};
// A measured widget whose size does not depend on the width it is given (the
// icon): its min-content is its natural width and its height is constant.
class iconContent : public contentMeasurer {};
class baseliner {
 public:
  virtual ~baseliner() = default;
  // The first baseline from the top of the border box, and whether there is one.
  virtual std::pair<float, bool> firstBaseline() = 0;
};

// The layout object of a virtual list (nodeExt::virt).
class virtualLayout {
 public:
  virtual ~virtualLayout() = default;
  // Lays out the rows the visible range needs; full measures and places them,
  // otherwise only the visible rows are chosen again.
  virtual void layout(bool full) = 0;
  // The whole content without the list's edges.
  virtual std::pair<float, float> contentSize() = 0;
  // The scroll position, the content height and the viewport height, for a
  // scroll bar.
  virtual std::tuple<double, double, double> bar() { return {0, 0, 0}; }
  // Scrolls so that the span (y in the list node's coordinates) comes into
  // view.
  virtual void reveal(float y, float height) {
    (void)y;
    (void)height;
  }
};
// A virtual layout that scrolls its rows sideways as well.
class sideRevealer {
 public:
  virtual ~sideRevealer() = default;
  // Scrolls sideways so that the span (x in the list node's coordinates) comes
  // into view.
  virtual void revealX(float x, float width) = 0;
};
// The same object as the list extras see it.
class rowsOwner {
 public:
  virtual ~rowsOwner() = default;
  virtual bool empty() = 0;
  virtual bool isRow(nodeID id) = 0;
  virtual bool laidEmpty() = 0;
  virtual void setLaidEmpty(bool e) = 0;
};

struct layer;
struct Animation;
struct Theme;

// The transition engine as the core calls it; installed in a window's engine the
// first time a computed style carries a transition (see motionCode).
class motionEngine {
 public:
  virtual ~motionEngine() = default;
  // An opacity-only fade with the timing of |s| (ok false when |s| has no
  // transition or no enter or exit look).
  virtual std::pair<styleattr::Attr, bool> fadeWith(const cstyle& s) = 0;
  virtual void glide(engine& e, nodeID id, float dx, float dy) = 0;
  // A node leaves its region: true when it stays as a leaving node.
  virtual bool leave(engine& e, nodeID id) = 0;
  // An open layer closes: true when it must stay as a ghost.
  virtual bool leaveLayer(engine& e, layer& l) = 0;
  virtual std::pair<scene::Affine, bool> matrix(engine& e, nodeID id, float x, float y, float w, float h) = 0;
  // An anchored layer's side was chosen in its first layout.
  virtual void placed(engine& e, layer& l) = 0;
  virtual void restyled(engine& e, nodeID id, const cstyle& old_style, const cstyle& new_style) = 0;
  virtual void revive(engine& e, nodeID id) = 0;
  virtual std::pair<float, float> sized(engine& e, nodeID id, float w, float h) = 0;
  virtual void slide(engine& e, nodeID id, const Animation& a, float dx, float dy) = 0;
  // The theme changed; the engine already holds the new one.
  virtual void theme(engine& e, const std::shared_ptr<const Theme>& old) = 0;
  // Every frame, after the frame loops and before layout.
  virtual void tick(engine& e, Time now) = 0;
};
// The one stateless transition engine shared by every window.
motionEngine& motionCode();

struct layRect {
  float X = 0, Y = 0, W = 0, H = 0;
};

// One indexed child: its id (the group's for a group child) and its extent along
// the indexed axis.
struct flowSpan {
  nodeID id = 0;
  float start = 0, end = 0;
};
struct flowIndex {
  std::vector<flowSpan> spans;
  bool row = false;
  float pad = 32;
  float crossMin = 0, crossMax = 0;
  int visA = 0, visB = 0;
  bool valid = false;
};
inline constexpr size_t kFlowMin = 32;

// One in-flow child of a fast row or column while it is laid out.
struct fastKid {
  nodeID id = 0;
  float base = 0, hyp = 0, main = 0;
  float minMain = 0, maxMain = kUnbounded;
  float cross = 0;
  float grow = 0, shrink = 0;
  uint8_t align = 0;
  uint8_t flags = 0;
};
inline constexpr uint8_t kKidCross = 0x1, kKidStretched = 0x2, kKidWIndep = 0x4,
                         kKidHIndep = 0x8, kKidFrozen = 0x10, kKidMinViolated = 0x20,
                         kKidMaxViolated = 0x40;

// What a fast routine answers; handled false means nothing was changed.
struct fastResult {
  bool overflow = false, handled = false;
  float w = 0, h = 0;
};
struct flexFastResult {
  size_t oofStart = 0;
  bool overflow = false, handled = false;
  float w = 0, h = 0, inner = 0;
};
// What the general flex and stack layouts answer.
struct flexResult {
  bool outOfFlow = false;
  float w = 0, h = 0, inner = 0;
};
struct leafResult {
  bool handled = false, changed = false, overflow = false;
};
struct heightResult {
  bool constant = false, handled = false;
  float h = 0;
};

// The second height cache of a node: the measurement before the last one.
struct altHeightRec {
  float w = 0, h = 0;
  uint32_t pass = 0;
};

// The style of a decoration line: 0 thickness and offset mean automatic.
struct lineDeco {
  bool wavy = false;
  bool dotted = false;
  style::Color color;
  float thick = 0;
  float offset = 0;
  float shift = 0;
};

// A text node's resolved text style.
struct textStyle {
  text::Style ts;
  style::Color color;
  uint8_t align = 0;
  bool noWrap = false;
  bool single = false;
  int64_t maxLines = 0;
  float lineH = 0;
  bool underline = false;
  bool strike = false;
  lineDeco lines;
  style::Color background;
  style::TextStroke stroke;
  style::TextShadow shadow;
  style::Color selection, caret, placeholder;
  float caretW = 0;
  bool balance = false, pretty = false;
  std::string ellipsis;
  bool breakAll = false;
};

// The widest unbreakable run of a text node, with what it was measured for.
struct widestWord {
  std::string text, spans;
  text::Style style;
  bool breakAll = false;
  float w = 0;
};

// Reports the size of a window's content to a window that sizes itself to it.
// Runs after every presented frame.
class fitter {
 public:
  fitter(engine* e, std::function<std::pair<double, double>()> widths,
         std::function<void(double, double)> tell)
      : e_(e), widths_(std::move(widths)), tell_(std::move(tell)) {}
  void measure();

 private:
  engine* e_;
  std::function<std::pair<double, double>()> widths_;
  std::function<void(double, double)> tell_;
  float told_[2] = {-1, -1};
  float before_[2] = {-1, -1};
  float laid_[2] = {0, 0};
  uint32_t moved_ = 0xFFFFFFFF;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_LAYOUT_H_
