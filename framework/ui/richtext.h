// Rich text: the state a text node carries when its text has styled spans,
// links made by inline runs, a selection of its own or a selection scope around
// it. The state is the node's widget; it takes the node's pointer and hover
// events, answers the cursor and the copy and select-all commands, and paints
// the text with per-span colours, backgrounds, lines and the selection.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_RICHTEXT_H_
#define FRAMEWORK_UI_RICHTEXT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/internal/scene/affine.h"
#include "framework/internal/styleattr/attr.h"
#include "framework/internal/text/edit.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

// A styled stretch of an application's rich text.
struct Span {
  std::string Text;
  styleattr::Attr Style;
  float ObjectWidth = 0, ObjectHeight = 0, ObjectDescent = 0;
};

// What an inline run node says of itself: whether it nests in its paragraph,
// and its context menu (by key, x, y → whether a menu opened).
struct runDesc {
  bool nest = false;
  std::function<bool(bool, float, float)> menu;
};

// A run painted apart from the rest of its paragraph: its own transform or blur.
struct posedRun {
  nodeID id = 0;
  scene::Affine m;
  bool posed = false;
  bool away = false;
  float blur = 0;
};

// Edge auto-scroll of one selection drag: every 16 ms while the pointer lies
// near or past an edge of the nearest scroller and that scroller still moves.
struct edgeScroll {
  scene::PointF at;
  std::function<void()> timer;
  void drag(engine& e, nodeID id, std::function<bool()> active, std::function<void(float, float)> step,
            float x, float y);
  void stop();
  ~edgeScroll() { stop(); }
};

class selScope;

class textNode : public Widget,
                 public commander,
                 public pointerTracker,
                 public textPainter,
                 public ringOwner {
 public:
  textNode(engine* en, nodeID node) : e(en), id(node) {}

  engine* e;
  nodeID id;
  std::vector<Span> spans;
  std::vector<cstyle> looks;
  std::vector<int64_t> ends;
  std::string enc;
  bool links = false;
  bool shadows = false, strokes = false;
  bool composed = false;
  std::vector<nodeID> runs;
  int64_t hover = -1, press = -1, fl = -1;
  bool tips = false;
  std::vector<posedRun> posed;
  bool parted = false;
  nodeID part = 0;
  bool blurs = false;
  bool selectable = false, unselectable = false;
  edgeScroll edge;
  int64_t caret = 0, anchor = 0;
  int64_t unit = 0;
  int64_t from = 0, to = 0;
  // The word boundaries and the text they were made from: a node whose text
  // changed gets them made again.
  text::Boundaries b;
  bool bMade = false;
  std::string bText;
  std::vector<int32_t> bRunes;
  std::shared_ptr<selScope> scoped;
  uint32_t scope = 0;
  int64_t sa = 0, sb = 0;
  std::optional<reactive::Signal<int>> selecting;

  // --- spans (richtext.cpp) ---
  std::string spanParams() const { return enc; }
  int64_t spanAt(int64_t offset) const;
  cstyle spanStyle(int64_t i);
  struct laid {
    const text::Layout* l = nullptr;
    float left = 0, top = 0;
  };
  laid layout();
  int pointerOver(float x, float y) override;
  void pointer(const PointerEvent& ev);
  void hovered(bool in);
  void dragTo(float x, float y);
  int64_t indexAt(float x, float y);
  std::pair<int64_t, int64_t> unitAt(int64_t index, int64_t u);
  bool Command(const std::string& name, bool run) override;
  std::tuple<int64_t, int64_t, bool> selShown();
  void paintText(Painter& p, const text::Layout& l, const textStyle& ts, float x, float y) override;
  void paintAll(Painter& p, const text::Layout& l, const textStyle& ts, float x, float y);
  void paintSelection(Painter& p, const text::Layout& l, const textStyle& ts, float x, float y);
  std::vector<style::Color> colors(const textStyle& ts);
  void paintLines(Painter& p, const text::Layout& l, const textStyle& ts, const std::vector<style::Color>& cols,
                  float x, float y);
  // The node's characters (decoded once per text).
  int64_t count();

  // --- links and tips (richtext_links.cpp) ---
  int64_t linkAt(float x, float y);
  bool interactive(int64_t i) const;
  bool isLink(int64_t i) const;
  void focusLink(int64_t i);
  void open(int64_t i);
  bool ownRing() override { return links; }
  void paintRing(Painter& p, const text::Layout& l, float x, float y);
  std::pair<int64_t, int64_t> linkRange(int64_t i) const;
  scene::Rect shownLinkBox(int64_t i, scene::Rect box);
  int64_t tipLink(bool focus);
  struct tip {
    std::string text;
    std::function<void(Element)> look;
    scene::Rect box;
  };
  tip linkTip(int64_t i);

  // --- posed runs (richtext_pose.cpp) ---
  bool runAway(nodeID run);
  std::pair<scene::Affine, bool> runPose(nodeID run, const text::Layout& l, float x, float y);
  void posedRuns(const text::Layout& l, float x, float y);
  void paintParts(Painter& p, const text::Layout& l, const textStyle& ts, float x, float y);
  void selParts(int64_t start, int64_t end, const std::function<void(int64_t, int64_t)>& fn);
  int64_t posedLinkAt(const text::Layout& l, float left, float top, float x, float y);
  // The character range the spans of |run| cover; empty when it has none.
  std::pair<int64_t, int64_t> runRange(nodeID run) const;

 private:
  void chars();
  std::string charsOf_;
  std::vector<int32_t> runes_;
};

// The node's rich-text state, made on first use (it becomes the node's widget).
textNode& textNodeOf(engine& e, nodeID id);
// The state when the node already has one, else null.
textNode* richOf(engine& e, nodeID id);
// The text node whose composed paragraph |id| belongs to, or 0.
nodeID paraOf(engine& e, nodeID id);
// The union of the selection rectangles of [start, end) offset by the box and
// (dx, dy); only the first one with |firstOnly|.
scene::Rect linkBox(const text::Layout& l, int64_t start, int64_t end, bool firstOnly, float bx, float by,
                    float dx, float dy);

// The paint hook of blurred runs; none is registered in this system. Answers
// whether it painted the part.
using runBlurPainter =
    std::function<bool(textNode&, Painter&, const text::Layout&, const textStyle&, float, float, float)>;
extern runBlurPainter blurRuns;

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_RICHTEXT_H_
