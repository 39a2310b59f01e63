// Selection scopes: one selection across the text nodes of a container, made
// with the pointer by character, word or line, copied as plain text joined by
// line feeds, and published as the primary selection. The scope does not
// paint: it hands each member text node its selected range.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_TEXTSELECT_H_
#define FRAMEWORK_UI_TEXTSELECT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/ui/element.h"
#include "framework/ui/richtext.h"

namespace vesk::ui {

// One end of a selection: a text node and a character offset in it.
struct textPoint {
  nodeID id = 0;
  int64_t at = 0;
};

// The selected part of one text node.
struct SelectedText {
  ui::Element Element;
  std::string Text;
  int64_t Start = 0, End = 0;
};

// A clipboard that also takes a payload of several representations.
class dataClipboard {
 public:
  virtual ~dataClipboard() = default;
  virtual void writeData(const std::vector<std::pair<std::string, std::string>>& items) = 0;
};

class selScope : public Widget,
                 public commander,
                 public pointerTracker,
                 public std::enable_shared_from_this<selScope> {
 public:
  engine* e = nullptr;
  ui::Element el;
  nodeID id = 0;
  bool off = false;
  std::vector<nodeID> texts;
  int64_t listed = -1;
  textPoint anchor, caret;
  textPoint start[2];
  int64_t unit = 1;
  bool dragging = false;
  edgeScroll edge;
  float goalX = 0;
  bool goal = false;
  std::vector<SelectedText> shown;
  bool hooked = false;
  // Turns the selected parts into (MIME type, bytes) items for copying.
  std::function<std::vector<std::pair<std::string, std::string>>(const std::vector<SelectedText>&)> copyData;
  bool made = false;
  std::optional<reactive::Signal<int>> sig;

  const std::vector<nodeID>& list();
  int64_t compare(nodeID a, int64_t ao, nodeID b, int64_t bo);
  struct range {
    nodeID s = 0;
    int64_t so = 0;
    nodeID e = 0;
    int64_t eo = 0;
    bool any = false;
  };
  range bounds();
  std::vector<SelectedText> parts();
  void sync();
  void check();
  std::pair<nodeID, int64_t> textAt(float x, float y);
  textNode::laid layout(nodeID n, float& ox, float& oy);
  std::pair<nodeID, int64_t> hit(nodeID n, float x, float y);
  std::pair<int64_t, int64_t> unitAt(nodeID n, int64_t at, int64_t u);
  void pointer(const PointerEvent& ev);
  void dragTo(float x, float y);
  int pointerOver(float x, float y) override;
  void focus(bool on);
  bool Command(const std::string& name, bool run) override;
  void copy();
  std::string plainText(const std::vector<SelectedText>& ps);

 private:
  int64_t indexOf(nodeID n);
  int64_t countOf(nodeID n);
  void walk(nodeID n);
  // Whether the kept member list still names the same live nodes.
  bool listStands() const;

  // The generation of each member when the list was made: a member removed
  // since (or its id reused) makes the kept list stale within the frame.
  std::vector<uint32_t> gens_;
};

// The scope around |id| (|id| itself not examined), or null.
selScope* selScopeAround(engine& e, nodeID id);
// The scope a text node belongs to, or null.
selScope* scopeOfText(engine& e, nodeID id);
// Whether the scope on node |scopeNode| paints its selection as active.
bool showsScope(engine& e, nodeID scopeNode);
// The scope kept on a node itself: its extension's slot, else its widget.
selScope* scopeOn(engine& e, nodeID id);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_TEXTSELECT_H_
