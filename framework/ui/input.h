// Input records and the capabilities the input code finds on widgets and on the
// engine: scroll events, shortcuts, the pointer gesture, pointer trackers, text
// editors and the scroll-bar service of long collections.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_INPUT_H_
#define FRAMEWORK_UI_INPUT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "framework/internal/platform/window.h"
#include "framework/internal/scene/types.h"

namespace vesk::ui {

class engine;
class Painter;
using nodeID = uint32_t;
struct KeyEvent;
struct Context;
class Element;

// A wheel or touch-pad scroll as the engine saw it last.
struct ScrollEvent {
  float X = 0, Y = 0, DX = 0, DY = 0;
  bool Precise = false;   // touch pad or pan in pixels rather than wheel notches
  bool Momentum = false;  // inertia after the fingers left
  uint8_t Phase = 0;      // 3 ends a gesture
  uint8_t Mods = 0;
};

// One registered keyboard shortcut.
struct shortcut {
  uint8_t mods = 0;  // held exactly
  uint16_t key = 0;
  std::function<void()> fn;
  nodeID at = 0;  // the node being built when it was registered
  std::function<bool()> when;  // none: always
  uint64_t serial = 0;         // finds the entry again for removal
  // Whether the condition holds now; read untracked.
  bool takes() const;
};

// The one pointer gesture of a window (a drag source): it sees presses, moves,
// releases and Escape before the engine's own handling.
class pointerGesture {
 public:
  virtual ~pointerGesture() = default;
  virtual bool active() = 0;
  virtual void press(int button, float x, float y) = 0;
  virtual bool move(float x, float y) = 0;
  virtual bool release(bool canceled, float x, float y) = 0;
  virtual bool escape() = 0;
  // Painted after the window's tree and layers.
  virtual void paint(Painter& p) { (void)p; }
  // A node is about to retire; true keeps it alive (detached) for now.
  virtual bool keep(nodeID id) { (void)id; return false; }
  // The end of a frame, with the pointer where it is.
  virtual void over(float x, float y) { (void)x, (void)y; }
};

// A widget that follows the pointer over its node (rich text); answers a cursor
// shape, 0 for none.
class pointerTracker {
 public:
  virtual ~pointerTracker() = default;
  virtual int pointerOver(float x, float y) = 0;
};

// A toolbar that hides the items it has no room for and offers them through
// an overflow button; a layer anchored on such an item stands against the
// button instead.
class overflowHolder {
 public:
  virtual ~overflowHolder() = default;
  // The overflow button with its generation; 0 without one.
  virtual std::pair<nodeID, uint32_t> overflowButton() = 0;
  // Whether the node, with that generation, is hidden because it overflowed.
  virtual bool overflowed(nodeID id, uint32_t gen) = 0;
};

// The tooltip state as the engine tells it what happens.
class tipper {
 public:
  virtual ~tipper() = default;
  // Hover or focus changed.
  virtual void update() = 0;
  virtual void pointerMoved() = 0;
  virtual void pressed() = 0;
  // A focused element was activated by Enter or Space.
  virtual void keyed(nodeID id) = 0;
  // A menu trigger showed a native menu.
  virtual void opened(nodeID id) = 0;
  virtual void layerOpened(nodeID root) = 0;
};

// What the input code asks of a text editor widget.
class textEditor {
 public:
  virtual ~textEditor() = default;
  virtual bool readOnly() = 0;
  // Whether the editor's text-input state is active, and its caret rectangle in
  // window coordinates.
  virtual bool inputActive() = 0;
  virtual scene::Rect caret() = 0;
  // The text-input client takes typed keys that also arrive as text.
  virtual bool inputClient() { return true; }
  // Keys no one else claimed (editing keys bound late).
  virtual bool takesUnclaimed() { return false; }
  virtual bool unclaimedKey(const KeyEvent& ev) { (void)ev; return false; }
  // The state the platform's input method is told, in window coordinates
  // before the zoom; a read-only editor answers the all-zero state.
  virtual platform::TextInputState inputState() {
    platform::TextInputState s;
    if (readOnly() || !inputActive()) return s;
    const scene::Rect c = caret();
    s.Active = true;
    s.Caret = {c.X, c.Y, c.W, c.H};
    return s;
  }
  // Keeps alive the client the state names, for as long as the platform holds
  // the state; null when it names none.
  virtual std::shared_ptr<platform::TextInputClient> inputClientRef() { return nullptr; }
  // Typed or committed text, and a composition update, from surface events.
  virtual void insert(const std::string& text, bool replace, int64_t from, int64_t to) {
    (void)text, (void)replace, (void)from, (void)to;
  }
  virtual void compose(const std::string& text, int64_t caret, bool replace, int64_t from, int64_t to) {
    (void)text, (void)caret, (void)replace, (void)from, (void)to;
  }
  // Focus left the editor.
  virtual void blur() {}
};

// An editor told when it becomes the text input the platform hears about.
class inputFocusIn {
 public:
  virtual ~inputFocusIn() = default;
  virtual void focusIn() = 0;
};

// An editor whose selection can become the primary selection: the text to
// publish for |state|, its current input state (empty: nothing selected).
class primaryTextSource {
 public:
  virtual ~primaryTextSource() = default;
  virtual std::string primarySelectionText(const platform::TextInputState& state) = 0;
};

// A widget that takes a paste of the primary selection at a point in its
// node's own coordinates.
class primaryPasteTarget {
 public:
  virtual ~primaryPasteTarget() = default;
  virtual bool canPastePrimary(float x, float y) = 0;
  virtual void pastePrimary(const std::string& text, float x, float y) = 0;
};

// The scroll-bar and scroll-key service of scrolling containers. None is
// installed until long collections provide one; every step it owns then passes.
class scrollService {
 public:
  virtual ~scrollService() = default;
  // A primary press on a bar; true when the bar takes it.
  virtual bool barPress(float x, float y) = 0;
  virtual bool dragging() = 0;
  virtual void dragBar(float x, float y) = 0;
  virtual void endBarDrag() = 0;
  virtual void overBars(float x, float y) = 0;
  // The pointer lies over a bar.
  virtual bool overBar() = 0;
  // Repaints the bars of |id| for a hover change.
  virtual void barsHover(nodeID id) = 0;
  // Arrows, page keys, Home and End for the focused or hovered scroller.
  virtual bool scrollKey(const KeyEvent& ev) = 0;
  // Starts or extends the smooth glide of |id| by (dx, dy).
  virtual void wheelScroll(nodeID id, float dx, float dy) = 0;
};

// Registers a keyboard shortcut for the node being built: |fn| runs when the key
// is pressed with exactly |mods| and |when| (none: always) holds. It goes when
// the building owner is disposed. Answers its serial. Outside a view it raises.
uint64_t ShortcutWhen(const Context& c, uint8_t mods, uint16_t key, std::function<bool()> when,
                      std::function<void()> fn);

// Focusable in every case; with false left out of the Tab order.
Element TabStop(Element el, bool on);
// A focus group entered once by Tab and walked with the arrows of |axes|
// (0x1 Left and Right, 0x2 Up and Down).
Element FocusGroup(Element el, uint8_t axes);
// Shows or hides the focus ring of the node.
Element FocusRing(Element el, bool show);
struct layer;
// Declares a layer that is open exactly while |cond| holds, under the element
// being built. The record must outlive the declaring scope.
void ShowLayer(const Context& c, std::function<bool()> cond, layer& l, std::function<void(Element)> build);
// Keeps the element's expanded state (what assistive technology reads of a
// menu or popup trigger) in step with |open| while the element lives.
void expands(Element el, std::function<bool()> open);
// A pass-through node never takes a hit itself; its descendants still can.
Element PassThrough(Element el, bool on);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_INPUT_H_
