/*
 * Mounts live opacity and pose attributes on an element and carries every later value into its
 * shown style. A mount handler gets the element's liveValues from liveOf, then feeds them from a
 * constant, a bound reader or an animated value. Single parts go through setLive and whole poses
 * through a replacement step; both end in liveChanged, which lays the values over the computed
 * style and has the engine repose the node. Writes that arrive after mounting check the node's id
 * and generation first, since the element may be gone by then.
 */
#include "framework/ui/motion_live_attrs.h"

#include <algorithm>
#include <cstring>

#include "framework/base/misuse.h"
#include "framework/internal/reactive/effect.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/element.h"
#include "framework/ui/motion_engine.h"

namespace vesk::ui {

namespace {

// Compares bytes, not numbers: a NaN with the same bits counts as unchanged, while 0 and -0 count
// as different.
bool samePose(const style::Transform& a, const style::Transform& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Applying again does not compound, because apply starts from the stored base values: a base of
// 0.8 under a factor of 0.5 shows 0.4 however often this runs.
void liveChanged(engine& e, nodeID id) {
  motionState* r = motionIf(e, id);
  if (!r || !r->live) return;
  // A moving node lays its live values over its own shown style each frame.
  if (!(e.nodes[id].flags & kAnimating)) r->live->apply(r->style);
  e.moved++;
  e.repose(id);
}

// Takes in a newly computed style. The bases must be stored before apply, which reads them.
void reliveNode(engine& e, nodeID id, const cstyle& computed) {
  motionState* r = motionIf(e, id);
  if (!r || !r->live) return;
  r->style = computed;
  r->live->basePose = computed.Pose;
  r->live->baseOpacity = computed.Opacity;
  r->live->apply(r->style);
}

// Keeps writing each new result of |read| into the element while it lives.
template <typename T, typename R, typename W>
void bindLive(engine& e, nodeID id, uint32_t gen, R read, W write) {
  // The engine is looked up again by slot and serial on each write, so the binding holds no engine
  // pointer that could dangle; a write for a reused id fails the generation check.
  const uint32_t slot = e.slot, serial = e.serial;
  reactive::Bind(std::move(read), [slot, serial, id, gen, write](const T& v) {
    engine* en = engineAt(slot, serial);
    if (en && en->alive(id, gen)) write(*en, v);
  });
}

// Paints |part| of |id| from |v| and keeps |v| alive while the element is.
void paintFrom(engine& e, uint32_t id, uint8_t part, const Animated& v) {
  v.state()->paintTo(e, id, part);
  motionState* r = motionIf(e, id);
  if (!r || !r->live) return;
  auto& held = r->live->held;
  const void* me = v.state();
  // One animated value may drive several parts, say X and Y: it is then registered once per part
  // but held once.
  if (std::none_of(held.begin(), held.end(), [me](const auto& k) { return k.get() == me; }))
    held.push_back(v.shared());
}

void mountOpacity(styleattr::Host& h, uint32_t id, uint32_t gen, const styleattr::Attr& a) {
  engine& e = static_cast<uiHost&>(h).owner();
  if (!e.alive(id, gen)) return;
  liveValues& lv = liveOf(e, id);
  // Must be set before values are written: apply leaves the opacity alone while it is false.
  lv.faded = true;
  // Drops a factor left by an earlier mount; on fresh values it is already 1 and nothing happens.
  setLive(e, id, kLiveOpacity, 1);
  switch (a.a) {
    case kLiveConst:
      // The constant travels as the float's bits in the low half of b: 0.5 is stored as 0x3F000000
      // and read back unchanged.
      setLive(e, id, kLiveOpacity, std::bit_cast<float>(static_cast<uint32_t>(a.b)));
      break;
    case kLiveAnimated:
      paintFrom(e, id, kLiveOpacity, static_cast<const internal::heldValue<Animated>*>(a.p.get())->v);
      break;
    default: {
      const styleattr::Attr src = a;
      bindLive<float>(
          e, id, gen, [src] { return styleattr::Read<float>(src.a, src.p.get()); },
          [id](engine& en, float x) { setLive(en, id, kLiveOpacity, x); });
      break;
    }
  }
}

void mountPose(styleattr::Host& h, uint32_t id, uint32_t gen, const styleattr::Attr& a) {
  engine& e = static_cast<uiHost&>(h).owner();
  if (!e.alive(id, gen)) return;
  liveValues& lv = liveOf(e, id);
  if (!lv.posed) {
    // Hit tests and visibility queries must see the pose.
    lv.posed = true;
    e.nodes[id].flags |= kPosed;
    // Runs up to the root, whose parent is 0, and only for the first pose mounted on the element.
    for (nodeID p = e.nodes[id].parent; p; p = e.nodes[p].parent) {
      e.nodes[p].flags |= kOverflows;
      e.invalidateFlow(p);
    }
  }
  // Looks the motion state up on each call, because bindLive also runs this long after mounting.
  auto replace = [id](engine& en, const style::Transform& pose) {
    motionState* r = motionIf(en, id);
    if (!r || !r->live || samePose(r->live->pose, pose)) return;
    r->live->pose = pose;
    liveChanged(en, id);
  };
  switch (a.a) {
    case kLiveConst:
      replace(e, static_cast<const internal::heldValue<style::Transform>*>(a.p.get())->v);
      break;
    case kLiveAnimated: {
      const AnimatedPose& p = static_cast<const internal::heldValue<AnimatedPose>*>(a.p.get())->v;
      const std::pair<const Animated*, uint8_t> parts[] = {
          {&p.X, kLiveX}, {&p.Y, kLiveY}, {&p.Scale, kLiveScale}, {&p.Rotate, kLiveRotate}};
      for (const auto& [v, part] : parts)
        if (*v) paintFrom(e, id, part, *v);
      break;
    }
    default: {
      const styleattr::Attr src = a;
      bindLive<style::Transform>(
          e, id, gen, [src] { return styleattr::Read<style::Transform>(src.a, src.p.get()); }, replace);
      break;
    }
  }
}

}  // namespace

const styleattr::Op kLiveOpacityOp{"LiveOpacity", styleattr::KindUI, 0, 0, 0, nullptr, nullptr, mountOpacity};
const styleattr::Op kLivePoseOp{"LivePose", styleattr::KindUI, 0, 0, 0, nullptr, nullptr, mountPose};

liveValues& liveOf(engine& e, nodeID id) {
  motionState& r = motionOf(e, id);
  if (!r.live) r.live = std::make_unique<liveValues>();
  if (!e.relive) {
    engine* en = &e;
    e.relive = [en](nodeID n, const cstyle& s) { reliveNode(*en, n, s); };
  }
  e.nodes[id].live = true;
  // Fills the bases before the first live write; otherwise a computed opacity of 0.8 would count
  // as unset and a factor of 0.5 would show 0.5, not 0.4.
  if (!(e.nodes[id].flags & kAnimating)) e.relive(id, e.style(id));
  return *r.live;
}

void setLive(engine& e, nodeID id, uint8_t part, float x) {
  motionState* r = motionIf(e, id);
  if (!r || !r->live || !r->live->store(part, x)) return;
  liveChanged(e, id);
}

void animatedState::paintTo(engine& e, uint32_t id, uint8_t part) {
  if (live() != &e) throw Misuse("ui: an animated value painting an element of another window");
  if (!painted) painted = [this](float x) { tellElements(x); };
  // Dead entries are swept only when the next push would grow the vector, so mounting stays cheap.
  if (refs.size() == refs.capacity()) {
    std::erase_if(refs, [&](const liveRef& r) { return !e.alive(r.id, r.gen); });
  }
  refs.push_back({id, e.nodes[id].gen, part});
  setLive(e, id, part, val.Peek());
}

void animatedState::tellElements(float x) {
  engine* e = live();
  if (!e) {
    refs.clear();
    return;
  }
  for (const liveRef& r : refs)
    if (e->alive(r.id, r.gen)) setLive(*e, r.id, r.part, x);
  // Erased after the loop, so the list is not reshaped while it is being walked.
  std::erase_if(refs, [&](const liveRef& r) { return !e->alive(r.id, r.gen); });
}

}  // namespace vesk::ui
