// Drag and drop inside a window: the drag gesture that turns a press on a drag
// source into a drag after 4 px, the translucent copy under the pointer, edge
// auto-scroll, drop targets told of enter, move, leave and drop, and the
// hand-over of a data drag to the system with a preview of the last frame.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_DRAGDROP_H_
#define FRAMEWORK_UI_DRAGDROP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/base/error.h"
#include "framework/transfer/transfer.h"
#include "framework/ui/element.h"
#include "framework/ui/item_drag.h"

namespace vesk::ui {

// What a drag may do besides being dragged, each found with dynamic_cast on
// the dragged value: keep a target when none is under the pointer, scroll by
// itself, and leave out the copy of its source.
class targetKeeper {
 public:
  virtual ~targetKeeper() = default;
  virtual nodeID keeps(float x, float y) = 0;
};
class autoScroller {
 public:
  virtual ~autoScroller() = default;
  virtual bool scrollsItself(nodeID id) = 0;
};
class copyless {
 public:
  virtual ~copyless() = default;
  virtual bool noCopy() = 0;
};

// A picture of part of the window: RGBA rows, and the point under the pointer.
struct previewImage {
  int w = 0, h = 0;
  std::vector<uint8_t> pix;
  int hotX = 0, hotY = 0;
  std::optional<std::string> png;  // given by the source instead of pixels
};

// A window host that can run a system drag of data.
class dataDragHost {
 public:
  virtual ~dataDragHost() = default;
  virtual std::optional<Error> startDataDrag(const transfer::Data& data, std::shared_ptr<dragValue> local,
                                             float x, float y, transfer::Operation ops,
                                             const previewImage& preview,
                                             std::function<void(const transfer::Result&)> done) = 0;
  virtual void cancelDataDrag() = 0;
};

struct dragSource {
  uint32_t gen = 0;
  std::shared_ptr<dragValue> value;
  std::function<std::shared_ptr<dragValue>()> valueFn;
  std::function<transfer::Data()> data;
  transfer::DragOptions options;
  std::function<void(transfer::Point)> missed;
  std::function<void(bool)> dragging;
};

struct valueTaker {
  std::function<bool(const std::shared_ptr<dragValue>&)> takes;
  std::function<void(const std::shared_ptr<dragValue>&, transfer::Point)> drop;
  std::function<void(const std::shared_ptr<dragValue>&, bool)> over;
  std::function<void(const std::shared_ptr<dragValue>&, transfer::Point)> move;
  bool accepts(const std::shared_ptr<dragValue>& v) const { return v && takes && takes(v); }
};

struct dropRecord {
  uint32_t gen = 0;
  std::function<void(const std::vector<std::string>&)> files;
  std::function<void(bool)> fileOver;
  std::function<void(transfer::Point)> fileMove;
  transfer::DropOptions data;
  std::function<void(const transfer::Drop&)> dataDrop;
  std::function<void(const transfer::Offer&, bool)> dataOver;
  std::vector<valueTaker> values;
};

class dragger;

// The drag in progress.
struct valueDrag {
  nodeID src = 0;
  uint32_t gen = 0;
  std::shared_ptr<dragValue> value;
  dragShower* shower = nullptr;
  scene::PointF off;
  bool native = false;
  bool kept = false;
  std::shared_ptr<const Theme> scope;
  // The copy's own layer pictures, so that painting it leaves the source's.
  std::unordered_map<std::shared_ptr<effectState>, std::shared_ptr<effectState>> copies;
};

class dragger : public pointerGesture {
 public:
  explicit dragger(engine* en) : e(en) {}
  engine* e;
  std::unordered_map<nodeID, dragSource> sources;
  nodeID src = 0;
  uint32_t gen = 0;
  scene::PointF from;
  std::shared_ptr<valueDrag> drag;
  scene::PointF at;
  std::function<void()> scrolling;

  bool active() override { return !sources.empty() || drag; }
  void press(int button, float x, float y) override;
  bool move(float x, float y) override;
  bool release(bool canceled, float x, float y) override;
  bool escape() override;
  void paint(Painter& p) override;
  bool keep(nodeID id) override;
  void over(float x, float y) override;

  dragSource* source(nodeID id);
  // The state of the drag: 0 idle, 1 waiting for the threshold, 2 in-app, 3 native.
  int state() const { return drag ? (drag->native ? 3 : 2) : src ? 1 : 0; }

 private:
  void start(dragSource& s, float x, float y);
  void handOver(const dragSource& s, const std::shared_ptr<valueDrag>& d);
  void end();
  void retarget(float x, float y);
  void step();
  void scheduleStep();
};

// The drop table of a window (the engine's `drop` slot).
struct dropTable : drops {
  engine* e = nullptr;
  std::unordered_map<nodeID, dropRecord> targets;
  nodeID fileOver = 0, dataOver = 0;
  // The generation of the value target's node: a node made later with a
  // freed target's id is another target.
  uint32_t valueOverGen = 0;
  std::optional<platform::DataDragEvent> incoming;
  std::shared_ptr<dragValue> value;
  std::function<void()> scrolling;
  transfer::Point valueAt{-1, -1};

  dropRecord* record(nodeID id);
  // The record of a target that the drag leaves: as record, but also while
  // the target is disabled.
  dropRecord* left(nodeID id);
  std::pair<nodeID, dropRecord*> at(const std::function<bool(const dropRecord&)>& filter, float x, float y);
  void moved(dropRecord* r, const std::shared_ptr<dragValue>& v, bool entered, float x, float y);
  // Answers whether the drag came to another target.
  bool setOver(nodeID id, const std::shared_ptr<dragValue>& v);
  void setDataOver(nodeID id, const platform::DataDragEvent* ev);
};

// The node's drag source, made (with the window's dragger) on first use; null
// for a dead element.
dragSource* dragSourceOf(Element el);
// The window's dragger, or null when no source was ever registered.
dragger* draggerOf(engine& e);
// The drop table, made on first use.
dropTable& dropsOf(engine& e);
// A picture of the node's shown box from the last frame, at most 512 px a side.
previewImage preview(engine& e, nodeID id, float x, float y);
// The scroller under (x, y) that a drag near its edge scrolls, with its speeds.
std::tuple<nodeID, float, float> edgeScrollAt(engine& e, float x, float y);
bool edgeStep(engine& e, nodeID id, float dx, float dy);
// Makes the node and its subtree paint afresh in the next frame.
void taint(engine& e, nodeID id);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_DRAGDROP_H_
