// The per-node motion record: one track per animating property or geometry slot,
// the style actually shown this frame, and the conversions between compiled
// styles and track values.
//
// THREAD-SAFETY: UI thread of the node's window.
#ifndef FRAMEWORK_UI_MOTION_STATE_H_
#define FRAMEWORK_UI_MOTION_STATE_H_

#include <any>
#include <array>
#include <memory>
#include <vector>

#include "framework/internal/styleattr/attr.h"
#include "framework/style/values.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/host.h"
#include "framework/ui/motion_live.h"
#include "framework/ui/motion_track.h"

namespace vesk::ui {

struct Theme;

// Slots 0 to 11 are style properties; the rest carry geometry.
inline constexpr int kSlotBackground = 0, kSlotBorderColor = 1, kSlotTextColor = 2, kSlotOpacity = 3,
                     kSlotRadius = 4, kSlotShadow = 5, kSlotShadows = 6, kSlotClip = 7, kSlotPose = 8,
                     kSlotTransforms = 9, kSlotBlur = 10, kSlotCollapse = 11, kSlotMove = 12,
                     kSlotSize = 13, kSlotDrag = 14, kSlotScroll = 15, kSlotFade = 16;
inline constexpr int kMotionSlots = 17;
inline constexpr int kStyleSlots = 12;

struct shadowMix {
  std::vector<style::BoxShadow> from, to, shown;
  // What the shown style's shadow list points to while the mix runs.
  styleattr::Ref<const style::ShadowRest> list;
};

// Tracks outlive the slots that use them: a frame with motion takes them from
// here and gives them back, so steady motion allocates nothing.
class trackPool {
 public:
  track* take();
  void give(track* t);
  size_t idle() const { return free_.size(); }

 private:
  std::vector<std::unique_ptr<track>> all_;
  std::vector<track*> free_;
};

struct motionState {
  std::array<track*, kMotionSlots> tracks{};
  cstyle style{};
  float dx = 0, dy = 0;
  float w = 0, h = 0;
  float collapse = 1;
  float cw = 0, ch = 0;
  // cw and ch hold the visible size a layout gave the collapse (flex and the
  // virtual list write them); a layout that lays the node out whole, as a
  // stack or a grid does, leaves them unwritten, and then they clip nothing.
  bool clipWritten = false;
  Time sizedAt{};
  bool held = false;
  cstyle from{};
  std::any blur;
  bool clipPercent = false;
  std::any match;
  std::unique_ptr<shadowMix> shadows;
  std::unique_ptr<liveValues> live;
  // Where the tracks go back when the record ends; none for a record whose
  // tracks someone else owns.
  std::shared_ptr<trackPool> pool;

  motionState() = default;
  motionState(const motionState&) = delete;
  motionState& operator=(const motionState&) = delete;
  ~motionState();

  // Rebuilds |style| from |computed| and the current track values.
  void show(const cstyle& computed);
};

// The share of its size a node takes in layout: the fraction a collapse or an
// expansion in progress has reached, else all or nothing by its style. A
// record outlives its motions, and its fraction is brought up to date only
// while one runs, so it is read only then.
inline float collapseShare(const motionState* m, const cstyle& s) {
  if (m && m->tracks[kSlotCollapse]) return m->collapse;
  return s.Collapse ? 0 : 1;
}

// The track values of style slot |slot| of |s| written to |dst|; returns how many
// (0 for the slots that are not read from styles). Colours are resolved against
// |theme| (none: used as they are) first.
int slotValues(const Theme* theme, int slot, const cstyle& s, double* dst, bool oklab);
// Whether the style's background, border, text or shadow colours name theme
// tokens, so a theme change must fade them.
bool hasTokens(const cstyle& s);
// Appends the shadows of |list| (none: nothing) with their colours resolved
// against |theme|.
void resolvedShadows(const Theme* theme, std::vector<style::BoxShadow>& dst, const style::ShadowRest* list);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_STATE_H_
