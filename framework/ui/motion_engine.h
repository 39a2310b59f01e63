// The window's transition engine: style changes start, retarget or stop one
// track per changed property; the tick advances every moving node each frame;
// new elements enter from their enter look and removed ones leave to their exit
// look before they go.
//
// Nodes are referred to by id and generation; a node that died or whose id was
// reused is skipped.
//
// THREAD-SAFETY: UI thread of the engine's window; nothing is locked.
#ifndef FRAMEWORK_UI_MOTION_ENGINE_H_
#define FRAMEWORK_UI_MOTION_ENGINE_H_

#include "framework/style/values.h"
#include "framework/ui/engine.h"
#include "framework/ui/motion_state.h"
#include "framework/ui/motion_transition.h"

namespace vesk::ui {

// The node's motion record, or null; motionOf makes it on demand.
motionState* motionIf(engine& e, nodeID id);
motionState& motionOf(engine& e, nodeID id);
// Empties a slot, giving its track back to the engine's free list.
void emptySlot(motionState& r, int slot);

// A computed style change of a node whose new style has a transition, or that
// is moving.
void transition(engine& e, nodeID id, const cstyle& old_style, const cstyle& new_style);
// Starts or retargets the tracks of every style slot in t's mask, from |from|
// (none: only running tracks move) to |to|.
void animateWith(engine& e, nodeID id, const cstyle* from, const cstyle& to, const Transition& t,
                 const Animation& a);
// The shadow-list slot; true when it started.
bool animateShadows(engine& e, nodeID id, motionState*& r, const cstyle* from, const cstyle& to, Time now,
                    const Animation& a);
// Shows the current frame and puts the node in the moving list.
void startMoving(engine& e, nodeID id, motionState& r);
// Ends the style motion of a node at once; geometry started elsewhere stays.
void stopMotion(engine& e, nodeID id);
// Forces the node and its ancestors to be measured and laid out again.
void relayout(engine& e, nodeID id);
// Fades the token colours of themed nodes from |old| to the engine's theme.
void themeTransition(engine& e, const Theme& old);

// Layout moves and sizes (motion_geometry.cpp). glide: layout moved a laid-out
// node by (old - new); slide: the same with an explicit animation, a running
// move taking the new offset on top; sized: the size layout must use for a
// node about to be arranged at (w, h); movingMatrix: the node's transform with
// its move offset and a scaled size animation.
void glide(engine& e, nodeID id, float dx, float dy);
void slide(engine& e, nodeID id, const Animation& a, float dx, float dy);
std::pair<float, float> sized(engine& e, nodeID id, float w, float h);
std::pair<scene::Affine, bool> movingMatrix(engine& e, nodeID id, float x, float y, float w, float h);
void carryFlights(engine& e, nodeID id, float dx, float dy);
// Brings the move offset |k| to |now| and adds (dx, dy) to it; a move that has
// landed by then starts afresh from the shifted offset, at rest, so that the
// caller's retarget to nothing moves it.
void shiftMove(track& k, Time now, float dx, float dy);
// A scroller inside which flights run scrolled by (dx, dy): their offsets take
// the shift, keeping their timing.
void scrollFlights(engine& e, nodeID id, float dx, float dy);

// One frame of motion (motion_tick.cpp).
void tick(engine& e, Time now);

// Enter and exit (motion_presence.cpp).
bool enters(engine& e, nodeID id);
bool leave(engine& e, nodeID id);
bool leaveChildren(engine& e, nodeID id);
bool leaveLayer(engine& e, layer& l);
bool startExit(engine& e, nodeID id);
bool wouldExit(engine& e, nodeID id);
bool hasExits(engine& e, nodeID id);
bool siblingsLeave(engine& e, nodeID id);
void comeIn(engine& e, nodeID id, motionState& r);
void heldShows(engine& e);
void finishExit(engine& e, nodeID id);
void dropGhost(engine& e, nodeID id);
void gone(engine& e, nodeID id);
void revive(engine& e, nodeID id);
style::Transform flipPose(engine& e, nodeID id, style::Transform pose);
void flipEnter(engine& e, layer& l);

// Live values of a node (motion_live_attrs.cpp): made on demand with the
// engine's relive hook installed.
liveValues& liveOf(engine& e, nodeID id);
// Stores one live part; a change repaints (or recomposites) the node.
void setLive(engine& e, nodeID id, uint8_t part, float x);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_ENGINE_H_
