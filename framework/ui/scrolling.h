// Moving scrollers besides layout: scroll keys, wheel glides (150 ms cubic
// ease-out per node, advanced once per frame), programmatic scrolls, overlay
// scroll bars with thumb drags and track paging, and the scroll states views
// keep across rebuilds. One scrollSystem per engine serves as its scrollService.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_SCROLLING_H_
#define FRAMEWORK_UI_SCROLLING_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/style/values.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/input.h"
#include "framework/ui/spring.h"
#include "framework/ui/theme.h"

namespace vesk::ui {

struct track;

// What a text-editing widget keeps of the scroll keys.
class textKeys {
 public:
  virtual ~textKeys() = default;
  virtual bool ownsKeys() = 0;  // arrows and page keys move its caret
  virtual bool takesText() = 0;
};

// A widget that draws and scrolls its own bars.
struct scrollGeometry;
class ownBars {
 public:
  virtual ~ownBars() = default;
  virtual scrollGeometry ownBarGeometry(float x, float y, float w, float h) = 0;
  virtual void ownBarScroll(float dx, float dy) = 0;
};

// Scroll snapping, when a window installs it (the engine's snap): it may take a
// notch or key step of a node with snap state, hears of scrolls made without it
// and of programmatic scrolls that stop it, and settles after layout.
class snapEngine {
 public:
  virtual ~snapEngine() = default;
  virtual bool notch(nodeID id, float dx, float dy) = 0;
  virtual void scrolled(nodeID id) = 0;
  virtual void halt(nodeID id) = 0;
  virtual void laid() = 0;
  // Bringing |target| into view would scroll |id| to (x, y): taken when the
  // snapping scrolls instead, with the change of the scroll position it made.
  virtual std::tuple<bool, float, float> reveal(nodeID id, nodeID target, float x, float y) {
    (void)id, (void)target, (void)x, (void)y;
    return {false, 0, 0};
  }
};

// A virtual layout with a horizontal bar.
class sideBar {
 public:
  virtual ~sideBar() = default;
  virtual std::tuple<double, double, double> barX() = 0;
};

// The style laid over the theme's, every default filled and every colour
// resolved.
ScrollbarStyle Resolve(const ScrollbarStyle& s, const Theme* t);

struct scrollGeometry {
  bool vertical = false, horizontal = false;
  scene::Rect v, h, vTrack, hTrack;
  ScrollbarStyle style;
  float viewW = 0, viewH = 0, contentW = 0, contentH = 0, offX = 0, offY = 0;
};

// The per-node bar configuration (nodeExt::bars).
struct barConf {
  std::shared_ptr<ScrollbarStyle> style;
  style::Edges inset;
  uint8_t hide = 0;  // 1 both bars, 2 the horizontal, 4 the vertical
  bool keep = false;
};

struct barDragRec {
  nodeID id = 0;
  uint32_t gen = 0;
  bool horizontal = false;
  float start = 0, from = 0, travel = 0, reach = 0;
};

struct wheelGlide {
  nodeID id = 0;
  uint32_t gen = 0;
  Time start{};
  float dx = 0, dy = 0;
  float toX = 0, toY = 0;
  float lastX = 0, lastY = 0;
  float eased(Time now) const;
};

// One scroll-key result: edge -1 start, +1 end; pages; pixel deltas.
struct scrollKeyStep {
  int edge = 0;
  bool ok = false;
  float dx = 0, dy = 0, pages = 0;
};
scrollKeyStep scrollKeyDelta(const KeyEvent& ev);

class ScrollState;

class scrollSystem final : public scrollService {
 public:
  explicit scrollSystem(engine& e) : e_(e) {}

  // scrollService
  bool barPress(float x, float y) override;
  bool dragging() override;
  void dragBar(float x, float y) override;
  void endBarDrag() override { endBarDragOf(drag.id); }
  void overBars(float x, float y) override;
  bool overBar() override { return e_.barOver != 0; }
  void barsHover(nodeID id) override;
  bool scrollKey(const KeyEvent& ev) override;
  void wheelScroll(nodeID id, float dx, float dy) override;

  // Keys.
  bool scrollerAround(nodeID id);
  bool keyScroller(nodeID id);
  bool scrollKeyIn(nodeID id, int edge, float dx, float dy, float pages);
  // Glides.
  std::pair<float, float> wheelAt(nodeID id);
  void glideWheels(Time now);
  void dropGlide(nodeID id);
  // Queries shared by scroll clients.
  std::tuple<bool, float, float, float, float> scrollLimits(nodeID id);
  std::pair<float, float> scrollOffset(nodeID id);
  void scrollStep(nodeID id, float dx, float dy);
  // Jumps (no animation, reduced motion or an instant frame) or animates
  // with the first of |a|.
  void scrollTo(nodeID id, const std::vector<Animation>& a, float x, float y);
  scene::Rect shownBox(nodeID id);
  scene::Rect posedRect(nodeID id, scene::Rect r);
  // Bars.
  scrollGeometry barGeometry(nodeID id, float x, float y, float w, float h);
  bool barsShown(nodeID id);
  bool overflowing(nodeID id);
  std::tuple<nodeID, uint8_t, scrollGeometry> barAt(nodeID from, float x, float y);
  void scrollBar(nodeID id, float dx, float dy);
  std::pair<float, float> barOffsets(nodeID id);
  void endBarDragOf(nodeID id);
  void barsChanged(nodeID id, bool wasOver);
  // Scroll states: requests after the first layout pass (after false), the
  // published places after presenting (after true).
  void sync(bool after);
  void track(const std::shared_ptr<ScrollState>& s);

  std::vector<wheelGlide> wheels;
  barDragRec drag;
  std::vector<std::shared_ptr<ScrollState>> states;
  // A scroll key runs a virtual list's scroll handler: the list is moved by a
  // key, not by a wheel or touch pad.
  bool keying = false;

 private:
  bool activeVirtual(nodeID id);
  bool snapNotch(nodeID id, float dx, float dy);
  void snapScrolled(nodeID id);
  engine& e_;
};

// The engine's scroll system, made on first use.
scrollSystem& scrolls(engine& e);

// The node's running scroll-slide track (a programmatic scroll animation), or
// null; clearScrollSlide ends it where it is.
track* scrollSlide(engine& e, nodeID id);
void clearScrollSlide(engine& e, nodeID id);

// The application's handle on one scroller.
struct scrollPlace {
  float x = 0, y = 0, maxX = 0, maxY = 0;
  friend bool operator==(const scrollPlace&, const scrollPlace&) = default;
};
struct rowPlaceRec {
  int i = 0;
  double off = 0;
  bool ok = false;
};

class ScrollState {
 public:
  reactive::Signal<scrollPlace> place = reactive::NewSignal(scrollPlace{});
  reactive::Signal<bool> scrolling = reactive::NewSignal(false);
  Element el;
  bool want = false;
  float wantX = 0, wantY = 0;
  std::vector<Animation> wantA;
  rowPlaceRec row;
  bool wantRow = false;

  float X() const { return place.Get().x; }
  float Y() const { return place.Get().y; }
  float MaxX() const { return place.Get().maxX; }
  float MaxY() const { return place.Get().maxY; }
  bool Scrolling() const { return scrolling.Get(); }
  // Raises "ui: ScrollTo to NaN" for a NaN coordinate. With an animation the
  // move eases from the present offset (only the first counts).
  void ScrollTo(float x, float y, std::vector<Animation> a = {});
  void apply(engine& e, nodeID id);
  void write(engine& e, nodeID id);
};
std::shared_ptr<ScrollState> NewScrollState();

// Binds |s| to the scroller |el|; a fresh scroller is restored to the last
// published place (a virtual list by its first row and offset).
Element TrackScroll(Element el, const std::shared_ptr<ScrollState>& s);
// Shows or hides both bars of the node.
Element Scrollbars(Element el, bool show);
// Keeps the tracks clear of the box edges.
Element ScrollbarInsets(Element el, const style::Edges& insets);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_SCROLLING_H_
