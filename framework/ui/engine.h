// The per-window UI engine: the node store, dirty marking and the frame cycle.
// The engine never redraws on its own schedule: a mark asks the host for a frame
// (wake) and the host later calls frame.
//
// THREAD-SAFETY: UI thread only. Other threads reach an engine only through the
// host's post queue.
#ifndef FRAMEWORK_UI_ENGINE_H_
#define FRAMEWORK_UI_ENGINE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "framework/internal/platform/surface_event.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/internal/scene/scene.h"
#include "framework/internal/text/system.h"
#include "framework/ui/flex.h"
#include "framework/ui/frame_stats.h"
#include "framework/ui/host.h"
#include "framework/ui/input.h"
#include "framework/ui/keys.h"
#include "framework/ui/layout.h"
#include "framework/ui/node.h"
#include "framework/ui/painter.h"
#include "framework/ui/style_table.h"
#include "framework/ui/theme.h"

namespace vesk::ui {

class engine;
struct pathState;
struct glasses;
class scrollSystem;
class ruleDrawer;
class Element;
struct pictureCache;
class gridState;
class menuTrigger;
struct windowControls;

// Takes named edit commands ("copy", "paste", ...). With run false it answers
// whether the command applies now; with run true it performs it.
// The drag-and-drop machinery's state of the drag in progress; its kinds derive.
class dropState {
 public:
  virtual ~dropState() = default;
};

class commander {
 public:
  virtual ~commander() = default;
  virtual bool Command(const std::string& name, bool run) = 0;
};

// A building position: the engine, the parent new elements go under and the node
// they go before (0: last).
// The slot and serial find the engine in the UI-thread engine table, so a posted
// closure never follows e into a closed window.
struct Context {
  engine* e = nullptr;
  nodeID parent = 0;
  nodeID before = 0;
  uint32_t slot = 0;
  uint32_t serial = 0;

  // A reader of the window's title-bar geometry in dips (zeros when the host
  // keeps no title-bar area); it follows the window (titlebar.cpp).
  std::function<ui::TitleBar()> TitleBar() const;
};

// The context stack of the calling UI thread (each thread has its own). Entering pushes and makes the
// context current; leaving restores the saved length, also when a body throws.
class contextScope {
 public:
  explicit contextScope(Context* c);
  ~contextScope();
  contextScope(const contextScope&) = delete;
  contextScope& operator=(const contextScope&) = delete;

 private:
  size_t saved_;
};
// The current context; the default one (no engine) when none was entered.
Context* currentContext();
size_t contextDepth();
// Truncates the stack to |n| entries.
void pop(size_t n);

struct Stats {
  int64_t Frames = 0;
  int64_t Made = 0;
  int64_t Measured = 0;
  int64_t Arranged = 0;
  int64_t Shaped = 0;
  int64_t Painted = 0;
  int64_t Reused = 0;
  int64_t Moved = 0;
  int64_t Bindings = 0;
  int64_t Hovers = 0;
  int64_t Restyled = 0;
  int64_t Layers = 0;
};

struct insetsRec {
  double Top = 0, Left = 0, Bottom = 0, Right = 0;
};

// A window zoom: the factor, and the surface size, scale and insets last reported.
struct zoomState {
  float z = 1;
  float w = 0, h = 0, scale = 1;
  insetsRec insets;
};


// Overflow modes that scroll: 3 vertical, 4 horizontal, 5 both.
inline bool scrollsY(uint8_t mode) { return mode == 3 || mode == 5; }
inline bool scrollsX(uint8_t mode) { return mode == 4 || mode == 5; }

// Where a layer goes against its anchor. Side: 0 or 1 below, 2 above, 3 after
// (right), 4 before (left). Align along the anchor's edge: 0 or 1 start, 2
// centre, 3 end. EdgeMargin: 0 keeps 4 from the window edges, negative none.
struct Placement {
  uint8_t Side = 0;
  uint8_t Align = 0;
  float Offset = 0;
  float EdgeMargin = 0;
  bool MatchWidth = false;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Layer flags.
inline constexpr uint32_t kLayerModal = 0x1, kLayerFullWindow = 0x2, kLayerDismissOutside = 0x4,
                          kLayerSwallowPress = 0x8, kLayerEscape = 0x10, kLayerPassive = 0x20,
                          kLayerNoFocusOnPress = 0x40, kLayerTopmost = 0x80, kLayerNoTab = 0x400;

// An overlay layer: a tree of its own above the window's. The stack keeps the
// records by value; a client keeps its own record, and the stack's copy is
// found again by its root.
struct layer {
  nodeID root = 0;
  uint32_t flags = 0;
  bool waits = false;
  bool open = false;
  bool ghost = false;
  // What the layer was opened from: its anchor, else the node that opened it,
  // each with the generation it had then.
  nodeID anchor = 0, from = 0;
  uint32_t anchorGen = 0, fromGen = 0;
  // The visible panel inside the root: presses inside it count as inside.
  nodeID panel = 0;
  std::function<void()> dismiss{};
  scene::Rect at{};  // the last anchor box, or the point or rectangle to place against
  Placement place{};
  uint8_t follow = 0;  // 1: X follows pt.X inside the anchor, 2: Y follows pt.Y
  scene::PointF pt{};
  uint8_t side = 0;  // chosen by the last placement; 0 not placed yet
  // When present, told the placement with the chosen side whenever the side changes.
  std::optional<reactive::Signal<Placement>> placed{};
  uint8_t mirrored = 0;  // the enter pose is mirrored: 1 horizontally, 2 vertically
  bool gone = false;  // the dismissal of a lost anchor was sent
  bool byFrom = false;
  bool muted = false;
  uint32_t mutedFlags = 0;
  nodeID ret = 0;  // focus returns here on close
  uint32_t retGen = 0;
  bool laidOnce = false;
  // An element inside the layer that makes it modal while it is shown; 0 none.
  nodeID modal = 0;
  uint32_t modalGen = 0;
  std::shared_ptr<reactive::Owner> owner{};
};

// Per-window frame loops (installed by the motion subsystem).
class frameRunner {
 public:
  virtual ~frameRunner() = default;
  virtual void run(Time t) = 0;
  virtual bool running() = 0;
  virtual void dispose() = 0;
};

// The UI-thread engine table: engines register when made and leave when closed.
void registerEngine(engine* e);
void unregisterEngine(engine* e);

// A one-shot UI timer.
struct timer {
  Time at;
  std::function<void()> fn;
  std::function<void()> stop;  // cancels its host wake-up; null once called or spent
  uint64_t seq = 0;            // scheduling order
};

class trackPool;
class snapEngine;

// Nodes drawn above the rest of their root and hit before it (matched-geometry
// flights): painting calls paintLifted after each root's tree, hit testing
// hitLifted before it.
class lifter {
 public:
  virtual ~lifter() = default;
  virtual void paintLifted(Painter& p, nodeID root) = 0;
  virtual nodeID hitLifted(engine& e, nodeID root, float x, float y) = 0;
};

class engine {
 public:
  explicit engine(host* h);
  ~engine();
  engine(const engine&) = delete;
  engine& operator=(const engine&) = delete;

  // --- node store ---
  void growNodes();
  nodeID alloc(uint8_t kind);
  // The node record; an id outside the arrays raises. Never hold the reference
  // across a call that can make a node: alloc may move the array.
  node& n(nodeID id);
  const node& n(nodeID id) const;
  nodeExt& x(nodeID id);
  bool alive(nodeID id, uint32_t gen) const;

  void link(nodeID p, nodeID b, nodeID c);
  void insert(nodeID p, nodeID b, nodeID c);
  nodeID detach(nodeID b);
  void unlink(nodeID b);
  void inheritDisabled(nodeID b);
  void remove(nodeID b);
  void retire(nodeID b);
  void recycle();

  void mark(nodeID id, uint32_t bits);
  void markTree(nodeID id, uint32_t bits);
  void markTreeLayout(nodeID id, uint32_t bits);
  void markTreeOther(nodeID id, uint32_t bits);

  void setStyle(nodeID id, uint32_t style_id);
  void restyle(nodeID id);
  void reslot(nodeID id);
  void repose(nodeID id);
  // The node paints into an offscreen layer of its own (a drawn group fade).
  bool layered(nodeID id);
  void recolor(nodeID id);
  void setState(nodeID id, uint8_t bits, bool on);
  const cstyle& style(nodeID id) const;
  void bumpTextStyle();

  scene::Rect absRect(nodeID id);
  scene::Rect clipOf(nodeID id);

  // --- window geometry (window_size.cpp) ---
  // The surface's size and scale (scale at least 1), seen through the zoom.
  void setSize(float w, float h, float s);
  // The host's title bar, seen through the zoom.
  TitleBar titleBar(const TitleBar& host_bar) const;
  std::unique_ptr<zoomState> zoom;  // none: no zoom set
  // The accessibility tree handed to the host, seen through the zoom.
  void windowAccess(AccessTree& tree) const;
  // Vertical scrollers at the top inset (under a title bar that follows the
  // content) or at the bottom inset reach under the bars.
  void extendUnderTop();
  void extendUnderBottom();
  // The surface whose title bar scrolls with the content, or null.
  platform::TitleScrollSurface* titleScrollSurface();
  void extendUnder(bool top, float by, float edge);
  // The window-size and window-scale signals, made on first read.
  std::optional<reactive::Signal<std::pair<float, float>>> sizeSig;
  std::optional<reactive::Signal<float>> scaleSig;

  // --- frame cycle ---
  void mount(const std::function<void()>& view);
  void wake();
  void frameAhead();
  void frame(Time wall);
  bool moves() const;
  // Whether a wheel glide runs: motion that keeps no moving node or loop.
  bool gliding() const;
  bool dirty() const;
  bool needsFrame() const;
  void afterPresent();
  nodeID focusOutside(nodeID n);
  void focusGone();
  void handle(const std::function<void()>& fn);
  // The animation clock: the frame's time inside a frame, else the host's clock
  // (frame_loop.cpp).
  Time time() const;
  bool isTightBoundary(nodeID id);

  // --- box layout (layout.cpp, measure.cpp, natural_height.cpp, flow_index.cpp,
  // out_of_flow.cpp, fast_col.cpp, fast_row.cpp, fast_leaf.cpp, text_measure.cpp) ---
  // Lays out the root and every open layer.
  void layout();
  void window(nodeID id);
  nodeID flowFrom(nodeID start, nodeID stop, bool commit);
  nodeID nextKid(nodeID cur, nodeID stop);
  nodeID nextKidCommit(nodeID cur, nodeID stop);
  void arrange(nodeID id, float w, float h);
  void place(nodeID id, float x, float y);
  void placeSlow(nodeID id, float x, float y);
  void clampScroll(nodeID id);
  void noteOverflow(nodeID id);
  struct visible {
    bool changed = false;
    float x = 0, y = 0, w = 0, h = 0;
  };
  visible visiblePart(nodeID id, float x, float y, float w, float h);
  const layMeta& metaOf(nodeID id) const { return styles.meta(nodes[id].rstyle); }
  // The flags of a meta record as layout acts on them: without a grid layout
  // installed a box with tracks is an ordinary box.
  uint32_t lflags(const layMeta& m) const { return grids() ? m.flags : m.flags & ~kMetaGrid; }
  // Whether grid layout is installed (some style made a track list).
  bool grids() const;
  // Measures (arrange false) or arranges a grid container in its content box;
  // answers the used content width and height (grid_container.cpp).
  std::pair<float, float> layoutGrid(nodeID id, bool arrange, float w, float h);

  float clampWFor(nodeID id, const cstyle& s, float v, float basis);
  std::pair<bool, float> resolveWidthBound(nodeID id, style::Length b, float basis);
  std::pair<bool, float> resolveHeightBound(nodeID id, const cstyle& s, style::Length b, float w,
                                            float basis);
  float clampHFor(nodeID id, const cstyle& s, float v, float w, float basis);
  std::pair<float, float> contentWidths(nodeID id);
  std::pair<float, float> measureWidths(nodeID id);
  std::pair<float, float> measureWidthsGrouped(nodeID id);
  std::pair<float, float> intrinsicPair(nodeID id);
  float intrinsic(nodeID id, bool want_max);
  float textLeast(nodeID id, float unwrapped);
  float autoMinWidth(nodeID id);
  float fitWidthIn(nodeID id, float avail, float basis);
  float heightAt(nodeID id, float w, float basis);
  float naturalHeight(nodeID id, const cstyle& s, float w, float basis);
  float contentHeight(nodeID id, const cstyle& s, float cw);
  std::pair<float, float> measure(nodeID id, float aw, float ah);
  std::pair<bool, float> sizing(nodeID id, const cstyle& s, bool horizontal);
  std::pair<float, bool> baselineOf(nodeID id);
  void clearDirtyChain(nodeID top, nodeID start);
  void restoreDirtyChain(nodeID top, nodeID start);
  std::pair<bool, float> naturalHeightConst(nodeID id, const cstyle& s, const layMeta& m, float w,
                                            float base);
  std::pair<bool, float> contentHeightWithConst(nodeID id, const cstyle& s, const layMeta& m,
                                                float cw);
  heightResult contentHeightFast(nodeID id, const layMeta& m, float cw);

  void buildFlowIndex(nodeID id, bool row, size_t count);
  void updateFlowIndex(nodeID id, bool row, bool ordered);
  void invalidateFlow(nodeID id);
  void dropFlowAround(nodeID p);
  // Paint hooks and debug outlines may paint anywhere, past the ink margin an
  // index keeps around its spans, so a child with one ends an index.
  static bool paintsByHook(const nodeExt* X);
  // A restyle without a layout gave a node shadows or blur: the indexes that
  // span it must reach as far as its painting now does.
  void widenFlowPad(nodeID id);

  void arrangeOutOfFlow(nodeID id, const cstyle& s, bool rtl, rowsOwner* rows, float w, float h);
  bool arrangeOneOutOfFlow(nodeID id, const cstyle& s, bool rtl, float ox, float oy, float cw,
                           float ch, float bw, float bh);
  void arrangeListExtras(nodeID id, rowsOwner* rows, float w, float h);
  bool showListExtra(nodeID list, nodeID id, bool empty, rowsOwner* rows);

  fastResult fastCol(nodeID id, const layMeta& m, uint8_t align, uint8_t justify, float K, float M,
                     float pad_l, float pad_t, float bw, float bh);
  fastResult fastRow(nodeID id, const layMeta& m, uint8_t align, uint8_t justify, float K, float M,
                     float pad_l, float pad_t, float bw, float bh);
  // A column of unbounded height in one pass (stream_col.cpp).
  fastResult streamColumn(nodeID id, const layMeta& m, uint8_t align, float K, float pad_l, float pad_t,
                          float bw, float bh);
  fastResult fastWrapRow(nodeID id, const layMeta& m, float K, float pad_l, float pad_t, float bw,
                         float bh);
  flexFastResult flexFast(nodeID id, const layMeta& m, bool rtl, bool scrolls_x, bool scrolls_y,
                          float K, float M, float pad_l, float pad_t);
  // Resolves fkBuf[from, to) in grow or shrink mode; answers gaps + the sizes.
  float resolveFastFlexible(size_t from, size_t to, bool grow, float avail, float gap_total);

  void markPaintFast(nodeID id);
  void arrangeClipped(nodeID id, float x, float y, float w, float h);
  void clearLeafDirty(nodeID id);
  bool plainLeaf(nodeID id) const;
  leafResult placeArrangeLeaf(nodeID id, bool tight_eligible, float x, float y, float w, float h,
                              float bw, float bh);
  bool tightAfter(nodeID id, bool w_indep, bool h_indep) const;
  void finishFlowIndex(nodeID id, std::vector<flowSpan>& spans, bool ordered, bool groups,
                       size_t count, float ink, float cross_min, float cross_max, bool not_z);
  bool arrangeOutOfFlowList(nodeID id, bool rtl, size_t first, float bw, float bh);

  // The general layouts (flex.cpp, stack.cpp), the shortcuts before them
  // (fast_arrange.cpp), deferral and z-order with sticky positioning (zorder.cpp).
  flexResult flex(nodeID id, const cstyle& s, bool commit, bool widthUnbounded, bool heightUnbounded,
                  float availW, float availH, float originX, float originY);
  flexResult layoutStack(nodeID id, const cstyle& s, bool commit, bool widthUnbounded,
                         bool heightUnbounded, float availW, float availH, float originX,
                         float originY);
  bool tryFastArrange(nodeID id, bool nested, int depth, float w, float h);
  bool tryArrangeSingleText(nodeID id, float w, float h);
  bool canDefer(nodeID id);
  void realize(nodeID id);
  void realizeAncestors(nodeID id);
  bool zOrdered(nodeID id);
  size_t zKids(nodeID id);
  void settleGroups(nodeID id);
  std::pair<float, float> stickyShift(nodeID id);
  void unstick();
  // A sticky node while sticky nodes are registered: painting places it shifted.
  bool isStuck(nodeID id);
  // Restyling tells z-order about a node's new z-index and position.
  void noteStacking(nodeID id, uint32_t old_style);
  void layoutTight();
  std::pair<float, float> reach(nodeID id, bool motion_style);

  // --- painting (paint.cpp, paint_box.cpp, ink.cpp, raster_scale.cpp,
  // paint_text.cpp, span_deco.cpp, paint_hooks.cpp) ---
  // The window's corner radius in dips; 0 without one or when it does not fit.
  float corner();
  // Ends a frame's painting: replays the marks made meanwhile.
  void markPainted();
  void shiftPainted(nodeID id, float dx, float dy);
  // (bounded, ink): the node's ink, cached per painted frame.
  std::pair<bool, scene::Rect> inkOf(nodeID id);
  // (ok, ink): computed afresh; ok says it may be kept for later frames.
  std::pair<bool, scene::Rect> ink(nodeID id);
  // The node's present transform about its box in dips: its shown pose, its
  // layout-move offset and a scaled size animation; ok is false for a node
  // without one.
  std::pair<scene::Affine, bool> matrixOf(nodeID id, float x, float y, float w, float h);
  // The pose of |s| for the box with an extra translation (ox, oy). A layer's
  // root scaling or turning without an origin of its own does so about the
  // point where the layer meets its anchor.
  std::pair<scene::Affine, bool> poseOf(nodeID id, const cstyle& s, float x, float y, float w, float h,
                                        float ox, float oy);
  // (ok, fx, fy): for the root of a placed layer, the centre of its anchor
  // projected into the box (x, y, w, h) as fractions, pinned to the edge that
  // faces the anchor.
  std::tuple<bool, float, float> attachedOrigin(nodeID id, float x, float y, float w, float h);
  // Restyling sets the posed flag from the style's pose; a posed node may paint
  // outside its box, so its ancestors are told.
  void notePose(nodeID id);
  text::System& textSys();
  // Whether the glyph atlases moved, dropped or rewrote glyphs since the last
  // paint recorded them: they are shared with every other window.
  bool textAtlasesChanged();
  Painter painter;
  // Spare buffers handed to the painter each pass, so appending does not allocate.
  std::vector<opaqueBox> opaqueUnder;
  std::vector<scene::Rect> holesSpare;
  uint64_t paints = 0;  // +1 per painted frame; ink caches key on it
  // Mask and colour atlas generations and versions after the last frame.
  std::array<uint64_t, 2> textGen{}, textVer{};
  // The theme of the last painted frame; another one turns reuse off.
  std::shared_ptr<const Theme> theme0;

  // Text measurement through the shared text system.
  const text::Layout& shape(nodeID id, float width);
  float textHeight(nodeID id, float width);
  float layoutHeight(nodeID id, const text::Layout& l);
  float textWidest(nodeID id);
  textStyle textStyleOf(nodeID id);
  void paintFields(nodeID id, textStyle& t);
  text::Params textParams(nodeID id, float width);
  void dropText(nodeID id);
  // Replaces a text node's text; the same text on a valid cache does nothing.
  void setText(nodeID id, const std::string& t);

  bool resized = false;
  uint32_t pass = 1;
  layRect layClip;
  bool layClipped = false;
  bool layWIndep = false, layHIndep = false;
  std::vector<fastKid> fkBuf;
  std::vector<nodeID> oofBuf;
  nodeID arranging = 0;
  motionEngine* motion = nullptr;
  // The matched-geometry table, made at the first match attempt.
  std::shared_ptr<lifter> matches;
  bool zUsed = false;
  struct stickyRef {
    nodeID id = 0;
    uint32_t gen = 0;
  };
  std::vector<stickyRef> stickies;
  uint32_t stuckMoved = 0;
  std::vector<nodeID> zBuf;
  // Off only in tests that compare the shortcuts with the general layout.
  bool fastArrange = true;
  // Window materials (materials.cpp): the native glass elements, the vibrancy
  // signal once asked for (placements are scaled by the window zoom, `zoom`).
  std::shared_ptr<glasses> glass;
  std::optional<reactive::Signal<bool>> material;
  void materialChanged();
  // Runs one frame for a window that fits its content: false inside a frame,
  // before the first presented scene, and when nothing asks for one.
  bool fitFrame();
  // The overlay layout of a layer's root; unset, the root is measured in the
  // window, placed at the origin and arranged.
  std::function<void(nodeID)> layoutLayer;
  // The grid Host of this window, made on the first grid layout.
  std::shared_ptr<gridState> grid;
  text::System* textSystem = nullptr;  // null: the shared one

  // Region helpers: a node leaves (true: it stays for an exit transition), a
  // group's children leave, and node paths for putting focus back.
  bool depart(nodeID id);
  void clearGroup(nodeID g);
  // After a list changed what a leaving group holds: the group goes at the
  // next layout unless some child of it is still leaving.
  void settleLeaving(nodeID g);
  // A region is about to change what its leaving group holds.
  void noteRebuiltLeaving(nodeID g);
  struct nodePath {
    int layer = 0;
    std::vector<int> steps;
    bool ok = false;
  };
  nodePath pathOf(nodeID id) const;
  nodeID at(int layer, const std::vector<int>& steps) const;

  // Accessibility updates and theme switching.
  void tellAccess();
  bool putOffAccess();
  void setTheme(std::shared_ptr<const Theme> t);
  void markAll(uint32_t bits);
  void restyleAll();
  struct accessKeyRec {
    nodeID focused = 0;
    int modal = -1;
    int layers = 0;
    float w = 0, h = 0;
    bool zoomed = false;
    friend bool operator==(const accessKeyRec&, const accessKeyRec&) = default;
  };
  accessKeyRec currentAccessKey() const;

  // Direction and language.
  void setDirection(bool right_to_left);
  void redirect(nodeID r);
  void stopLanguage();

  // Style layers and composition over the base style.
  uint32_t addLayer(nodeID id, bool bound);
  uint32_t setLayer(nodeID id, uint32_t layer, uint32_t style_id);
  void putLayer(nodeID id, uint32_t layer, uint32_t style_id);
  uint32_t mergeLayers(nodeID id);
  void queueLayer(nodeID id, uint32_t layer, uint32_t style_id);
  void mergeQueued();
  uint32_t boundStyle(nodeID id, uint32_t gen, uint32_t layer) const;
  uint32_t composeStyle(nodeID id);
  uint32_t compose(uint32_t base, uint32_t app, float scale, float delta);
  std::pair<float, float> metricsOf(nodeID id) const;
  void setBase(nodeID id, uint32_t style_id);
  struct queuedLayers {
    nodeID id;
    uint32_t gen;
  };
  std::vector<queuedLayers> layersDue;
  bool layersAfter = false;

  // Element keys.
  bool siblingKeyed(nodeID id, const elementKey& k) const;
  void keyGivenTwice(const elementKey& k, const std::string& where);
  elementKey nodeKey(nodeID id) const;
  void setNodeKey(nodeID id, const elementKey& k);

  // UI timers. schedule answers a cancel function; cancelling twice, or after the
  // timer ran, does nothing.
  std::function<void()> schedule(std::chrono::nanoseconds delay, std::function<void()> fn);
  void runTimers(Time now);
  void stopTimers();
  std::vector<std::shared_ptr<timer>> timers;
  uint64_t timerSeq = 0;

  // Services of the input and focus subsystem, built to their first contract.
  bool setFocus(nodeID id, bool visible = false);
  void moveWithin(nodeID id);
  // Tells the tooltip state and the focus-moved callbacks that focus went
  // from |from| to |to| (0 when it is gone).
  void tellFocusMoved(nodeID from, nodeID to);

  // --- event dispatch and hit testing (dispatch.cpp, hit.cpp) ---
  // Dispatches one surface event; answers whether it was consumed.
  bool event(platform::SurfaceEvent ev);
  nodeID hit(float x, float y);
  struct hitBox {
    float bx, by, bw, bh;  // the node's box in window space
    float px, py;          // the point in the node's unposed space
    float cx, cy;          // the children's origin, scrolled
    bool inside;
  };
  bool hitFrame(nodeID id, float x, float y, float ox, float oy, hitBox& h);
  nodeID hitIn(nodeID id, float x, float y, float ox, float oy);
  nodeID hitAny(nodeID id, bool throughInert, float x, float y, float ox, float oy);
  // (target, the node whose scroll bars count as hovered).
  std::pair<nodeID, nodeID> hitUnder(float x, float y);
  bool holds(nodeID id, float left, float top, float width, float height, float x, float y);
  bool takesAt(nodeID id, float x, float y, float left, float top, float width, float height);
  bool holdsAt(nodeID id, float x, float y);
  // The topmost node of any kind at a point, through the layers and the root.
  nodeID deepHit(float x, float y);
  // (node, decided): the hit among open layers.
  std::pair<nodeID, bool> hitLayers(float x, float y);
  bool inert(nodeID id) const;
  void byPosition(platform::SurfaceEvent& ev);
  void runAfterEvent();
  // The point in |id|'s unposed frame, (ok, x, y).
  std::tuple<bool, float, float> unposeAt(nodeID id, float bx, float by, float bw, float bh, float px,
                                          float py);
  // A window point in |id|'s coordinates with the transforms of the node and its
  // ancestors undone (the nearest 32 that are not groups); ok is false when one
  // of them cannot be inverted, whose step is then left out.
  std::tuple<bool, float, float> unposedOk(nodeID id, float x, float y);
  scene::PointF unposed(nodeID id, float x, float y) {
    auto [ok, ux, uy] = unposedOk(id, x, y);
    (void)ok;
    return {ux, uy};
  }
  // A window rectangle of |id| through the transforms of it and its posed
  // ancestors, as it shows.
  scene::Rect posedRect(nodeID id, scene::Rect r);
  nodeID hitLifted(nodeID root, float x, float y) { return matches ? matches->hitLifted(*this, root, x, y) : 0; }
  bool disabledUp(nodeID id) const;  // |id| or an ancestor is disabled
  bool within(nodeID a, nodeID b) const;  // a is b or lies inside b
  int64_t handling = 0;
  std::vector<std::function<void(const platform::SurfaceEvent&)>> watchers;
  std::vector<std::function<void()>> afterEvent;
  std::unordered_map<uint8_t, std::function<bool(const platform::SurfaceEvent&)>> events;
  std::vector<uint16_t> byPos;
  scene::PointF pointer;
  bool pointerIn = false;
  uint8_t ptr = 0;
  float pressure = 0;
  bool lastTouch = false, byFinger = false, keyTypes = false, unfocused = false;
  bool primaryStale = false;
  ScrollEvent wheel;
  nodeID hitScroller = 0, hitLift = 0;
  bool hitOver = false;
  std::function<void(bool)> activeFn;  // window activity, told on focus gained and lost

  // --- pointer, press, click and hover (pointer.cpp) ---
  struct nodeRef {
    nodeID id = 0;
    uint32_t gen = 0;
  };
  void pointerMoved(uint8_t mods, float x, float y);
  void pointerDown(int button, int clicks, uint8_t mods, float x, float y);
  void pointerUp(int button, bool canceled, uint8_t mods, float x, float y);
  void endPress();
  void pointerTo(nodeID id, int kind, int button, int clicks, float x, float y);
  void setHover(nodeID id);
  void moveHover(nodeID id);
  void hoverAt(float x, float y);
  void rehover();
  void pressHover(float x, float y);
  void setUnder(nodeID id);
  void track(float x, float y);
  void updateCursor();
  bool activate(nodeID id);
  bool spaceDown(nodeID id, bool repeat);
  void spaceUp(bool activate);
  void click(nodeID id, uint8_t mods);
  bool contextMenu(nodeID id, bool byKey, float x, float y);
  void cancelPress(float x, float y);
  int64_t pressButton = 0;
  uint8_t pressMods = 0;
  int64_t pressClicks[3] = {0, 0, 0};
  nodeID countAt = 0;
  int64_t countBase = 0;
  uint8_t clickMods = 0;
  bool clicking = false;
  bool pressLive = false;  // a press began and has not ended, even if its node retired
  bool pressMoved = false;  // the press chain was captured
  std::vector<nodeRef> hoverChain, hoverNext, pressChain, pressBuf;

  // --- motion (motion_engine.cpp, motion_tick.cpp, motion_presence.cpp) ---
  // Nodes moving under the transition engine, in the order they started, and
  // the spare list whose storage the tick swaps in.
  std::vector<nodeRef> moving, spareMoving;
  bool hasExit = false;  // some computed style had an exit look
  // A focus request carried out once its element no longer waits to enter.
  struct focusRequest {
    nodeID id = 0;
    uint32_t gen = 0;
    bool preventScroll = false, visible = false;
  } focusAfter;
  // Rebuilds a node's shown style over a new computed style with its live
  // values; installed by the first live value.
  std::function<void(nodeID, const cstyle&)> relive;
  std::shared_ptr<trackPool> trackFree;  // tracks of ended motion, reused
  // The style painted for a node: its motion record's while it moves or has
  // live values, else its computed style.
  const cstyle& shownStyle(nodeID id) const;
  uint8_t cursor = 0;
  bool menuGone = false;
  std::function<void(float, float)> menuRelease;
  // Menus (menu_trigger.cpp): every trigger draws its menu when set; the
  // trigger whose drawn menu chain is open, if any.
  bool drawnMenus = false;
  menuTrigger* menuOpen = nullptr;
  // Whether |id| paints its text selection as active: it has focus, or an open
  // drawn menu will give focus back to it.
  bool showsSelection(nodeID id);
  std::function<void(nodeID, int)> dragWin;
  // A middle-button press (primary-selection paste): engine, pressed, focus
  // target, keep-focus, x, y; true when it consumed the press.
  std::function<bool(nodeID, nodeID, bool, float, float)> middlePress;
  // Virtual lists: the row and point a keyboard context menu opens at.
  std::function<std::tuple<bool, nodeID, float, float>()> rowMenu;
  std::shared_ptr<pointerGesture> gesture;
  scrollService* bars = nullptr;
  // Scroll keys, wheel glides, bars and scroll states (scrolling.cpp).
  std::shared_ptr<scrollSystem> scrollSys;
  // Scroll snapping, when installed; settled after the first layout pass.
  std::shared_ptr<snapEngine> snap;
  // Dividers and debug outlines; none until the first Dividers (dividers.cpp).
  std::shared_ptr<ruleDrawer> rules;
  // The window's tooltip state, made by the first element with a tooltip.
  std::shared_ptr<tipper> tips;
  bool truncated(nodeID id);
  std::string fullText(nodeID id);

  // --- keys, shortcuts, wheel and reveal (key_dispatch.cpp) ---
  bool key(uint16_t key, uint16_t code, uint16_t physical, uint8_t mods, bool repeat);
  bool rawKey(uint16_t code, uint16_t physical, uint8_t mods, bool repeat);
  bool activateKey(const KeyEvent& ev);
  bool leavesToText(const KeyEvent& ev);
  bool focusTakesText();
  shortcut* shortcutFor(uint8_t mods, uint16_t key);
  bool shortcutTakes(const KeyEvent& ev);
  bool shortcutHeld(nodeID id);
  // Registers a shortcut; answers its serial for removeShortcut.
  uint64_t addShortcut(shortcut s);
  void removeShortcut(uint64_t serial);
  bool scroll(bool precise, float x, float y, float dx, float dy);
  void scrollBy(nodeID id, float dx, float dy);
  void reveal(nodeID id);
  void revealRect(nodeID id, float x, float y, float w, float h, float margin);
  bool escapeLayer();
  std::vector<shortcut> shortcuts;
  uint64_t shortcutSerial = 0;
  bool repeat = false;
  std::function<bool(const KeyEvent&)> focusGroupKey;
  std::function<bool()> escapeFn;  // the window's Escape callback

  // --- focus, tab order and focus groups (focus.cpp) ---
  void moveFocus(bool backwards);
  std::vector<nodeID> focusOrder();
  bool skipsTab(nodeID id);
  std::vector<nodeID> groupMembers(nodeID g);
  nodeID groupEntry(nodeID g);
  bool groupKey(const KeyEvent& ev);
  // The outermost focus group above |id| (|id| excluded); 0 for none.
  nodeID outerGroup(nodeID id);
  nodeID firstFocusable(nodeID id);
  void installGroups();
  bool dimsItself(nodeID id);
  uint32_t dimDisabled(nodeID id, uint32_t style_id);
  std::vector<nodeRef> withinChain, withinNext;
  bool tabFilter = false;  // some node is no Tab stop or some focus group exists
  bool groupsOn = false;

  // --- caret blink and window keyboard focus (focus_caret.cpp) ---
  struct caretBlink {
    nodeID id = 0;
    bool on = false;
    std::function<void()> cancel;
    Time since{};
  } blink;
  void restartBlink(nodeID id);
  void blinkTurn();
  void setKeyboard(bool has);

  // --- the platform's text-input state (text_state.cpp) ---
  // Tells the platform whether a writable editor has the focus and with what
  // state; nothing when that state equals the one it was last told.
  void updateTextInput();
  void tellTextInput(const platform::TextInputState& s, std::shared_ptr<platform::TextInputClient> keep);
  // Surface kinds 14 and 15 for the focused editor.
  void textEvent(const platform::SurfaceEvent& ev);
  bool compositionEvent(const platform::SurfaceEvent& ev);
  nodeID textInput = 0;  // the node last reported as the active editor
  platform::TextInputState sentInput;
  bool sentInputSet = false;
  // The client named by sentInput, kept alive while the platform holds it.
  std::shared_ptr<platform::TextInputClient> sentClient;

  // --- the primary selection (primary_selection.cpp) ---
  struct primaryRef {
    uint32_t slot = 0, serial = 0;
    nodeID id = 0;
    uint32_t gen = 0;
    friend bool operator==(const primaryRef&, const primaryRef&) = default;
  };
  struct primaryKeyRec {
    nodeID id = 0;
    std::string text;
    int64_t start = 0, end = 0;
    int64_t selStart = 0, selEnd = 0;
    bool selReversed = false;
    friend bool operator==(const primaryKeyRec&, const primaryKeyRec&) = default;
  };
  // The surface's primary selection, or null when the window has none.
  platform::PrimarySelectionSurface* primarySelection();
  // Publishes the focused editor's selection when what it shows changed.
  void updatePrimary(Widget* editor, const platform::TextInputState& s);
  void publishPrimary(platform::PrimarySelectionSurface* surface, const primaryRef& source,
                      const std::string& text);
  // The middle-button press hook: pastes at (x, y); true when it took the press.
  bool pastePrimary(nodeID target, nodeID focusTarget, bool keepFocus, float x, float y);
  primaryRef primarySource;
  std::string primaryText;
  primaryKeyRec primaryKey;

  // --- overlay layers (layers_stack.cpp) ---
  bool pressOutside(float x, float y);
  // Opens |l| now: a new root, built by |build|; ignored when open or closed.
  void pushLayer(layer& l, const std::function<void(Element)>& build);
  void popLayer(layer& l);
  // The stack's record of an open layer with this root, or null.
  layer* layerOf(nodeID root);
  void placeLayer(nodeID root);
  // (ok, rectangle) to place the layer against.
  std::pair<bool, scene::Rect> anchorRect(layer& l);
  bool shown(nodeID id) const;  // neither it nor an ancestor is hidden, retired or leaving
  bool inPanel(const layer& l, float x, float y);
  void syncLayers();
  bool hiddenFrom(const layer& l);
  // The overflow button standing in for |id| while a toolbar keeps it hidden
  // in its overflow, else 0.
  nodeID overflowOf(nodeID id);
  // Makes the layer modal exactly while its modal element is shown.
  void syncModal(layer& l);
  void muteLayer(layer& l, bool muted);

  // --- text measurement (text_node.cpp) ---
  // The line height of the window theme's font, rounded up.
  float lineHeight();
  // Switches the window's text language: every text shapes again.
  void setLanguage(const std::string& tag);
  bool breakAll(bool flag);
  bool tabsUsed = false, prettyUsed = false, breakAllUsed = false;
  bool dirs = false;  // some node sets a text direction

  std::vector<node> nodes;
  std::vector<std::string> texts;
  std::vector<textCache> tcache;
  std::vector<std::unique_ptr<nodeExt>> ext;
  std::vector<inkCache> inks;
  std::unordered_map<nodeID, elementKey> keys;
  std::unordered_map<nodeID, scene::Rect> clips;
  std::unordered_map<nodeID, altHeightRec> altHeight;
  // Widest unbreakable word per text node, with the hash of what it was measured for.
  std::unordered_map<nodeID, widestWord> widest;
  std::vector<nodeID> free;
  std::vector<nodeID> retired;
  struct retireRec {
    nodeID id;
    nodeID nextKid;
  };
  std::vector<retireRec> retireStack;
  styleTable styles;
  nodeID root = 0;
  reactive::Owner owner;
  Context ctx;
  host* h = nullptr;
  std::shared_ptr<const Theme> theme;
  // The path geometry and mask state, made at the first path drawn.
  std::shared_ptr<pathState> paths;
  // After each paint pass in which paths were spilled: closes, draws and shows
  // the open spills and forgets unused ones (path_spill.cpp).
  void finishSpills();
  // How many path draws have used a spill.
  uint64_t spilled() const;
  std::shared_ptr<const Theme> lit;
  float width = 0, height = 0, scale = 1;
  float laidW = 0, laidH = 0;
  std::vector<nodeID> tightDirty;
  uint32_t textStyleGen = 1;
  std::vector<kid> kidsBuf;
  std::vector<flexLine> linesBuf;
  int kidsIdle = 0;
  bool hasFlow = false;
  nodeID windowing = 0;
  nodeID under = 0;
  scene::Scene cur, prev;
  nodeID hovered = 0, pressed = 0, focused = 0;
  nodeID spaceHeld = 0, barOver = 0, barDrag = 0;
  int barOverAxis = 0;
  bool hoverLost = false, focusLost = false;
  uint32_t hoverMoved = 0;
  nodeID scopeFocus = 0;
  uint32_t scopeFocusGen = 0;
  bool focusVisible = false;
  std::vector<layer> layers;
  bool restack = false;
  bool ahead = false;
  bool rtl = false;
  bool instant = false;
  std::vector<nodeID> themeFades;
  bool langInBody = false;
  std::vector<std::function<void()>> framed;
  std::unique_ptr<frameRunner> loops;
  // Custom-painted nodes that asked to be painted again in the next frame, with
  // their generations; marked before the next frame's layout.
  std::vector<std::pair<nodeID, uint32_t>> nextPaint, nextPaintSpare;
  void repaintAgain();
  // Per-node repaint timers and paced repaints, made on first use
  // (anim_hooks.cpp, pacing_hooks.cpp).
  std::shared_ptr<struct repaintTimers> repaints;
  std::shared_ptr<struct pacer> pacing;
  // The video players shown in this window (the video package fills it).
  std::shared_ptr<struct videoList> videos;
  // Called when the engine is woken outside a frame.
  std::function<void()> unpace;
  // One display refresh: 1 s / the host's refresh rate, else 16,666,666 ns.
  std::chrono::nanoseconds frameInterval();
  uint32_t moved = 0;
  std::function<float()> corners;
  float cornerR = 0;
  insetsRec insets;
  bool revealFocus = false;
  bool access = false;
  bool accessDirty = false;
  bool accessTelling = false;
  std::chrono::nanoseconds accessPace{0};
  std::function<void(std::chrono::nanoseconds, std::function<void()>)> accessLater;
  Time accessToldAt{};
  bool accessDue = false, accessTimer = false, accessUrgent = false;
  bool accessSent = false;  // a tree was sent before
  accessKeyRec accessKey;
  std::vector<std::string> said, saidNow, announcing;
  // --- the access tree (access_tree.cpp, access_reuse.cpp, access_live.cpp,
  // access_actions.cpp) ---
  // Fills |t| in place (its node storage kept); with reuse, copies unchanged
  // subtrees from the sent tree and records what it built for the next walk.
  void accessTreeIn(AccessTree& t, bool reuse);
  bool says(nodeID id);
  std::string readText(nodeID id);
  std::string innerText(nodeID id);
  std::string accessText(nodeID id);
  std::string accessName(nodeID id);
  void liveRegions(AccessTree& t);
  // Handles an action request (a surface event of kind 24); ignores what it
  // cannot do.
  void accessAction(const platform::SurfaceEvent& ev);
  struct accessRange {
    int32_t start = 0, end = 0;
    uint32_t gen = 0, walk = 0;
    uint8_t entry = 0;
    bool ok = false;
    scene::Rect box, clip;
  };
  AccessTree accessTold, accessSpare;
  uint32_t accessWalks = 0;
  bool accessCopies = false;  // the walk running may copy
  std::vector<accessRange> accessRanges;
  std::vector<uint8_t> accessDerivedTold, accessDerivedNew;
  std::string accessBuf;  // the inner-text buffer
  std::vector<nodeID> accessStack;
  std::shared_ptr<struct accessWalkState> accessWalk;
  std::shared_ptr<struct liveState> live;
  // Requests for content outside the engine; none is installed in this system.
  std::function<void(engine&, const platform::SurfaceEvent&)> foreignAction;
  bool startAccessReuse();
  bool accessReuse(AccessTree& t, nodeID id, int64_t parent, uint8_t entry, const scene::Rect& clip,
                   const scene::Rect& box);
  void shiftAccess(nodeID id, int32_t delta);
  void checkAccessTree(const AccessTree& t);
  bool themeSet = false;
  std::shared_ptr<const Theme> themes[2];
  bool systemDark = false, systemDarkSet = false;
  bool inactive = false;
  std::shared_ptr<const Theme> dim, dimOf;
  Preferences prefs;  // kept with ReduceMotion false; the effective state is reduceMotion
  // --- edit commands and modifiers (commands.cpp) ---
  // Who takes edit commands for |id|: a selection scope around or of the node,
  // else its widget when that is a commander; null for none.
  commander* commanderOf(nodeID id);
  // Runs (run true) or asks about (run false) a named edit command on the
  // focused node; answers whether it was handled or applies.
  bool command(const std::string& name, bool run);
  void setMods(uint8_t bits);
  // Takes the platform's edit roles (surface events 18 run, 19 ask) once per
  // engine; a text editor calls it when it is made.
  void takeCommands();
  std::shared_ptr<dropState> drop;  // the drag in progress, none without one
  uint8_t mods = 0;  // Shift 1, Ctrl 2, Alt 4, Win 8
  std::optional<reactive::Signal<int>> modsSig;  // counts modifier changes
  // --- preferences (preferences.cpp) ---
  void setPreferences(const Preferences& p);
  bool reduceMotion = false;
  bool desktopReduce = false;  // the system's wish as last reported
  uint8_t motionSetting = 0;   // 0 follow the system, 1 always reduce, 2 never
  std::function<void()> reduceChanged;
  std::optional<reactive::Signal<int>> prefsSig;  // counts preference changes
  // Interaction state of |id| changed by |bits|: repaints the custom-painted
  // nodes that read it.
  void statesRead(nodeID id, uint8_t bits);
  // The disabled state of |id| changed: repaints the custom-painted nodes
  // inside it that read it, once some paint reads it (none does yet).
  void disabledRead(nodeID id);
  bool readsDisabled = false;
  // Gives the node its material (none removes it) and repaints it.
  void setMaterial(nodeID id, std::shared_ptr<Material> m);
  struct followsRec {
    std::shared_ptr<const Theme> from, to;
    Preferences prefs;
  } follows;
  std::optional<reactive::Signal<bool>> activeSig;
  // Scoped themes: some node extension carries a theme for its subtree.
  bool themed = false;
  std::map<std::shared_ptr<const Theme>, std::shared_ptr<const Theme>> dims;
  std::shared_ptr<const Theme> scopedTheme(nodeID id) const;
  nodeID openedFrom(nodeID layer_root) const;
  std::shared_ptr<const Theme> themeOf(nodeID id);
  std::shared_ptr<const Theme> drawnScoped(const std::shared_ptr<const Theme>& t);
  // Runs |fn| with `theme` set to themeOf(id), restored afterwards.
  void withTheme(nodeID id, const std::function<void()>& fn);
  // Whether the window is hidden or occluded; made on the first WindowHidden.
  std::optional<reactive::Signal<bool>> hiddenSig;
  // A surface event as the window-hidden reader sees it: 16 focus gained, 17
  // focus lost, 25 shown, 26 hidden or minimised.
  void hiddenEvent(int kind);
  std::shared_ptr<const Theme> drawnTheme(const std::shared_ptr<const Theme>& t);
  std::shared_ptr<const Theme> followed(const std::shared_ptr<const Theme>& t);
  void systemTheme();
  void applySystemTheme(bool dark);
  void setActive(bool active);
  std::optional<reactive::Signal<int>> themeSig;
  // Counts locale changes; made on the first tracked read of the locale.
  std::optional<reactive::Signal<int>> localeSig;
  // Inside an observer: reads the change counter in |slot|, made on first need.
  static void readChanges(std::optional<reactive::Signal<int>>& slot);
  // Counts one change of a window value, as an event handler; nothing when no
  // observer ever read it.
  void changed(std::optional<reactive::Signal<int>>& slot);
  bool asked = false;
  bool held = false;
  bool inFrame = false;
  bool counted = false;
  bool painting = false;
  std::vector<paintMark> paintMarks;
  Time now{};
  bool closed = false, closing = false;
  // Closes the window's engine (engine_close.cpp); inside a frame or an event
  // handler it only sets closing, and the engine closes when it leaves them.
  void close();
  Stats stats;
  // Null unless frame statistics are on.
  std::unique_ptr<frameStatistics> fstats;
  // The window's rasterised SVG pictures (svg_image.h); made on first use.
  std::shared_ptr<pictureCache> pictures;
  std::vector<std::function<void(nodeID, nodeID)>> focusMoved;
  std::vector<std::function<void()>> beforeLayout;
  uint32_t slot = 0, serial = 0;
  nodeID replacing = 0, building = 0;
  std::unordered_map<nodeID, std::function<void()>> onChange;
  // Controls, each made on first use: the toaster (toast.cpp), the title-bar
  // signal and the window-control record (titlebar.cpp).
  std::shared_ptr<Widget> toasts;
  std::optional<reactive::Signal<TitleBar>> bar;
  std::shared_ptr<windowControls> winCtl;
  void userChanged(nodeID id);
  // Counts of interim layout and paint runs, for tests of the frame pipeline.
  int layouts = 0;

 private:
  void markAccess(nodeID id);
  // Marks for accessibility the items of grid |id| whose spans reach to the
  // end of its tracks.
  void markGridSpans(nodeID id);
  void clearPasses(nodeID id);
  void clearPassesUp(nodeID id);
  bool extBlocksTight(nodeID id) const;
  void paint();
  bool layersDirty() const;
  bool skippable() const;
  void endFrame();
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_ENGINE_H_
