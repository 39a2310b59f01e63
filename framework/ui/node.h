// The engine's node records: a flat store addressed by 32-bit ids with the tree
// links inside the records. Id 0 is never a node; the window root is id 1.
#ifndef FRAMEWORK_UI_NODE_H_
#define FRAMEWORK_UI_NODE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/internal/scene/types.h"
#include "framework/internal/text/layout.h"
#include "framework/ui/layout.h"
#include "framework/ui/theme.h"

namespace vesk::platform {
struct AccessNode;
}

namespace vesk::ui {

using nodeID = uint32_t;

inline constexpr nodeID kManyKids = 0xFFFFFFFF;

// Dirty bits: the node's own in the low 16 bits, "some descendant has it" in the
// high 16 (the repaint bit climbs as paint-below).
inline constexpr uint32_t kDirtyLayout = 0x1;
inline constexpr uint32_t kDirtyText = 0x2;
inline constexpr uint32_t kDirtyPaint = 0x4;
inline constexpr uint32_t kDirtyAccess = 0x8;
inline constexpr uint32_t kDirtyRewindow = 0x20;
inline constexpr uint32_t kDirtyRepaint = 0x40;
inline constexpr uint32_t kLayoutBelow = 0x10000;
inline constexpr uint32_t kPaintBelow = 0x40000;
inline constexpr uint32_t kAccessBelow = 0x80000;
inline constexpr uint32_t kRewindowBelow = 0x200000;
// What makes a frame lay out and paint: own layout, paint, re-window, repaint and
// the below forms of layout, paint and re-window.
inline constexpr uint32_t kFrameDirty = 0x250065;

// Node flags.
inline constexpr uint16_t kFocusable = 0x1;
inline constexpr uint16_t kPointerTarget = 0x2;
inline constexpr uint16_t kHidden = 0x4;
inline constexpr uint16_t kRetired = 0x8;
inline constexpr uint16_t kHoverTracked = 0x10;
inline constexpr uint16_t kTextEdit = 0x20;
inline constexpr uint16_t kSelfDisabled = 0x40;
inline constexpr uint16_t kTooltip = 0x80;
inline constexpr uint16_t kVirtualList = 0x100;
inline constexpr uint16_t kAnimating = 0x200;
inline constexpr uint16_t kEntering = 0x400;
inline constexpr uint16_t kLeaving = 0x800;
inline constexpr uint16_t kPosed = 0x1000;
inline constexpr uint16_t kOverflows = 0x2000;
inline constexpr uint16_t kDragRegion = 0x4000;
inline constexpr uint16_t kLayoutAnimated = 0x8000;
// Flags that keep a node from stopping layout dirt.
inline constexpr uint16_t kNotTight = 0x8F04;

// Node kinds.
inline constexpr uint8_t kBox = 1;
inline constexpr uint8_t kText = 2;
inline constexpr uint8_t kGroup = 3;
inline constexpr uint8_t kInline = 4;

// Interaction state bits.
inline constexpr uint8_t kHovered = 0x1;
inline constexpr uint8_t kPressed = 0x2;
inline constexpr uint8_t kFocused = 0x4;
inline constexpr uint8_t kDisabled = 0x8;
inline constexpr uint8_t kChecked = 0x10;
inline constexpr uint8_t kFocusShown = 0x20;
inline constexpr uint8_t kFocusWithin = 0x80;

// Hot fields for layout and paint (links, dirty word, box) come first.
struct node {
  nodeID next;
  nodeID first;
  nodeID parent;
  uint32_t rstyle;
  uint32_t dirty;
  nodeID dirtyKid;
  float x, y, w, h;
  uint16_t flags;
  uint8_t kind;
  bool laid;
  bool deferred;
  bool hConst;
  bool tight;
  bool lifted;
  float hw, hh;
  uint32_t hpass, ipass;
  float imax, imin;
  nodeID last;
  nodeID prev;
  uint32_t gen;
  uint32_t base;
  uint32_t app;
  uint32_t style;
  int32_t opA, opN, glA, glN, stA, stN;
  float px, py;
  uint8_t state;
  uint8_t styled;
  uint8_t grp;
  bool painted, whole, fleeting, lcd;
  bool live;
};
static_assert(std::is_trivially_copyable_v<node>);

// A text node's cached layout; the text system fills it.
struct textCache {
  std::shared_ptr<const text::Layout> l;  // laid out at width
  float width = 0;
  uint32_t tsGen = 0;
  bool ok = false;
  // What painting reads: the text colour at shaping, and whether the text
  // needs no background, effect, decoration or line limit.
  style::Color color;
  bool plain = false;
  // The layout belongs to this node alone and is re-laid in place.
  bool owned = false;
};

// The ink of a node as last computed, with the low 32 bits of the paint count
// it was computed in.
struct inkCache {
  scene::Rect r;
  uint32_t paint = 0;
  bool ok = false;
};

// The base of every widget kept on a node. Optional widget capabilities are
// abstract classes found with dynamic_cast.
class Widget {
 public:
  virtual ~Widget() = default;
};

// Key numbers: letters a to z are 50 to 75, digits 0 to 9 are 40 to 49, "-" 28,
// "=" 29. Modifier bits: Shift 1, Ctrl 2, Alt 4, Windows key 8.
struct KeyEvent {
  int Key = 0;
  int Code = 0;
  int Physical = 0;
  uint32_t Mods = 0;
  bool Repeat = false;
};

// Kind: 1 down, 2 move while pressed, 3 up, 4 cancel. X and Y are in the node's
// own frame, Window in the window's.
struct PointerEvent {
  int Kind = 0;
  float X = 0, Y = 0;
  int Button = 0;
  uint32_t Mods = 0;
  scene::PointF Window;
  int Clicks = 0;
  uint8_t Pointer = 0;
  float Pressure = 0;
};

class Painter;
class Material;
struct scaleWatches;
struct barConf;
struct nodeRules;

// How a node's focus ring is drawn.
struct ringOpts {
  bool hide = false;
  bool offsetSet = false;
  float offset = 0;
  style::Color color;
};

struct effectState;
class propsTeller;
class accessRelation;
struct motionState;
class contentNode;
struct runDesc;

// What few nodes need; made on demand by engine::x.
struct nodeExt {
  // Style layers of a node with several (styled 3): low 32 bits the style id, bit
  // 32 set for a bound layer.
  std::vector<uint64_t> layers;
  bool layersQueued = false;
  std::string label;
  uint32_t labelBy = 0;
  bool named = false;
  uint8_t role = 0;
  // Accessibility: the node can be chosen in a collection, and is.
  bool selectable = false, selected = false;
  std::string value;
  std::function<void()> onClick;
  std::function<bool(const KeyEvent&)> onKey;
  std::function<void(bool)> onHover;
  std::function<void(const PointerEvent&)> onPointer;
  std::function<void(bool)> onPress;
  bool fingerPans = false;
  std::function<void(float, float)> onMove;
  std::function<void(bool)> onFocus;
  bool keepFocusIn = false;
  reactive::Owner owner;
  // A region inside it changed its content while it was leaving: what it still
  // holds is partly content that was replaced, so it cannot come back as it is.
  bool rebuiltLeaving = false;
  std::shared_ptr<Widget> widget;
  // A content transition: how a change of what the node shows moves.
  std::shared_ptr<contentNode> content;
  bool snap = false;  // has a scroll-snap state
  std::function<void()> gone;
  bool undimmed = false;
  bool paintStates = false;  // its custom paint reads interaction state
  // Layout: scroll state, a list extra hidden by its list, the virtual list's
  // layout and the flow index of a long row or column.
  float scrollX = 0, scrollY = 0;
  float contentW = 0, contentH = 0;
  // How far a scroller reaches under the top and bottom bars (window_size.cpp).
  float underTop = 0, under = 0;
  bool scrollRTL = false;
  bool followEnd = false;
  float endY = 0;
  bool over = false;
  std::shared_ptr<virtualLayout> virt;
  std::unique_ptr<flowIndex> flow;
  // A theme for this subtree (see engine::scopedTheme).
  std::shared_ptr<const Theme> theme;
  // Custom paint: draw runs before the text and children, drawOver after them.
  // Both get the node's box in window dips.
  std::function<void(Painter&, const scene::Rect&)> draw, drawOver;
  scene::Rect drawInk;  // node-relative ink of the callbacks, or everywhere
  bool drawnInk = false;
  bool zmode = false;  // children were last painted in z order
  float overX = 0, overY = 0;  // overscroll displacement
  std::shared_ptr<scaleWatches> scales;
  std::shared_ptr<Material> material;
  ringOpts ring;
  std::shared_ptr<barConf> bars;  // scroll-bar look, insets and hiding
  std::shared_ptr<nodeRules> rules;  // dividers between children, debug outline
  // Input: wheel handler (answers whether it consumed the deltas), context menu
  // (by key, window x, y), hooks told before a pointer-opened menu, a selection
  // model's choice run before the click, pass-through and ignored subtrees.
  std::function<bool(float, float)> onScroll;
  bool appScroll = false;  // the application scrolls the element itself (OnScroll)
  std::function<void(bool, float, float)> onMenu;
  std::function<void(nodeID)> menuPress;
  std::function<void()> choose;
  bool pass = false;
  bool ignore = false;
  // Focus: focusable but no Tab stop, focus-group arrow axes (0x1 Left and
  // Right, 0x2 Up and Down), the member that had focus last, told when Tab
  // brings focus in (backwards).
  bool noTab = false;
  uint8_t group = 0;
  nodeID stop = 0;
  uint32_t stopGen = 0;
  std::function<void(bool)> onTabIn;
  // Text: the node's language, truncation bits (1 middle, 2 start, 4 keep
  // spaces) and direction (1 left to right, 2 right to left).
  std::string lang;
  uint8_t textCut = 0;
  uint8_t dir = 0;
  // The tooltip text (also the accessible description); tooltip only while
  // the node's text is cut off.
  std::string desc;
  bool tipCut = false;
  bool accessDisabled = false;  // disabled for assistive technology only
  // The rest of what the access tree reads (access_tree.cpp): states kept by
  // widgets (platform::AccessStates), a range, set place and level, a callback
  // that edits the finished access node, the properties record, subtrees left
  // out of the tree, elements whose properties never decide read-only.
  uint32_t states = 0;
  double min = 0, max = 0, now = 0;
  int64_t posInSet = 0, setSize = 0, level = 0;
  std::function<void(platform::AccessNode&)> access;
  std::shared_ptr<propsTeller> props;
  bool accessHidden = false;
  bool control = false;
  // Elements this one controls, by node and generation (a replaced or dead
  // one is left out); a describer of relations (accessRelation); merged into
  // the nearest exposed ancestor; clickable for the pointer only.
  std::vector<std::pair<nodeID, uint32_t>> controls;
  std::shared_ptr<accessRelation> rel;
  bool accessFold = false;
  bool pointerOnly = false;
  // An accessible description apart from the tooltip (menu rows); the
  // tooltip's text is the description when this is empty.
  std::string description;
  // Offscreen layer states (offscreen.h): the group opacity layer and the blur
  // layer.
  std::shared_ptr<effectState> fading, blurFx;
  // Controls: whether min, max and now above hold a range (sliders, progress
  // bars), and a popup item that leaves its popup open when chosen. Orientation
  // and step go to the properties record.
  bool ranged = false;
  bool keepOpen = false;
  // The transition engine's record of the node, made on demand.
  std::shared_ptr<motionState> motion;
  // Rich text: the selection scope a container carries, and what an inline
  // run says of itself (richtext.h, textselect.h).
  std::shared_ptr<Widget> scope;
  std::shared_ptr<runDesc> run;
};

// A mark made while paint runs.
struct paintMark {
  nodeID id;
  uint32_t gen;
  uint32_t bits;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_NODE_H_
