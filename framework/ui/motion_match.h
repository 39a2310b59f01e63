// Matched geometry: a node that appears with the match key of a node shown in
// the previous frame takes off from that node's window rectangle and look and
// flies to its own place. After every presented frame each visible keyed node
// is recorded; a leaving source may fly along as a follower, and a source
// removed without an exit is held for a frame so a destination appearing in the
// same frame can still claim it. Flying nodes are lifted: painted after the
// rest of their root with no ancestor clip or transform, and hit first.
//
// Everything refers to nodes by id and generation; a node that went away is
// skipped and its flight simply ends.
//
// THREAD-SAFETY: UI thread of the engine's window; nothing is locked.
#ifndef FRAMEWORK_UI_MOTION_MATCH_H_
#define FRAMEWORK_UI_MOTION_MATCH_H_

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "framework/ui/cstyle.h"
#include "framework/ui/engine.h"
#include "framework/ui/motion_content.h"
#include "framework/ui/motion_state.h"
#include "framework/ui/motion_track.h"
#include "framework/ui/motion_transition.h"

namespace vesk::ui {

// The last recorded state of a source, one per key.
struct matchRec {
  nodeID id = 0;
  uint32_t gen = 0;
  scene::Rect box;  // window dips, as shown
  cstyle look{};
  // The payloads |look| points to, kept alive after the source's own style
  // records are swept.
  std::array<styleattr::Ref<const styleattr::Payload>, 5> keep;
  int64_t frame = 0;
  bool fly = false;
  std::shared_ptr<morphShot> text;
};

// One node's part in matched geometry: a destination (from), a follower (lead)
// or a held node (hold).
struct matchState {
  matchRec from;
  bool start = false;
  bool morphs = false;
  bool fly = false;
  cstyle look{};
  track k{};
  bool hasK = false;
  float w0 = 0, h0 = 0, w1 = 0, h1 = 0;
  bool scaled = false;
  engine::nodeRef src;
  std::weak_ptr<matchState> srcMS;
  bool done = false;
  std::shared_ptr<matchState> lead;
  engine::nodeRef leadRef;
  // For a follower, the leaving node it was taken out with: itself, or the
  // ancestor whose leave took it along.
  engine::nodeRef with;
  float alpha = 1;
  bool hide = false;
  bool hold = false;
  std::vector<std::weak_ptr<matchState>> holds;
};

class matchTable final : public lifter {
 public:
  std::unordered_map<matchKey, matchRec, matchKeyHash> recs;
  std::vector<engine::nodeRef> nodes, flying, held;
  std::vector<nodeID> order;
  // Set once the after-present recording is installed.
  bool recording = false;

  // The lifted nodes under |root| in painting order, in |order|.
  const std::vector<nodeID>& lifted(engine& e, nodeID root);
  void paintLifted(Painter& p, nodeID root) override;
  nodeID hitLifted(engine& e, nodeID root, float x, float y) override;
};

// The node's matched-geometry state, or null.
matchState* matchOf(engine& e, nodeID id);
std::shared_ptr<matchState> matchPtr(engine& e, nodeID id);

// Records and claiming (motion_match.cpp).
matchTable& noteMatch(engine& e, nodeID id);
void recordMatches(engine& e, matchTable& t);
bool matched(engine& e, nodeID id, const cstyle& s, const Transition& t);
bool holdForMatch(engine& e, nodeID id);
void claimLeaving(engine& e, matchTable& t, nodeID id);
void dropHeld(engine& e);
matchState* flight(engine& e, nodeID id, uint32_t gen);
scene::Rect shownRect(engine& e, nodeID id);
scene::Rect matchBox(engine& e, nodeID id);
void goWith(engine& e, nodeID a, nodeID b, const std::shared_ptr<matchState>& lead);

// Flight, landing and lifted nodes (motion_flight.cpp).
std::pair<float, float> matchStart(engine& e, nodeID id, motionState& r, const Transition& t, float a, float b);
bool stepMatch(engine& e, nodeID id, matchState& m, Time now);
void endMatch(engine& e, nodeID id, motionState& r, matchState& m);
// Changes the style about to be shown.
void adjustMatch(const matchState& m, cstyle& s, const motionState& r);
std::pair<scene::Affine, bool> followMatrix(engine& e, nodeID id, const matchState& m, float x, float y, float w,
                                            float h);
scene::PointF liftedFrom(engine& e, nodeID id);
float pixelsLeft(float a, float b, float scale);
float nearTurn(float a, float b);
// The tick's part: before the tracks advance (the flight progress and the
// landing) and after (true keeps the node moving whatever its tracks say).
void matchBefore(engine& e, nodeID id, motionState& r, Time now);
bool matchAfter(engine& e, nodeID id, motionState& r, Time now);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_MATCH_H_
