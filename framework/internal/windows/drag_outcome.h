// How a finished data drag is reported: the operation, whether it was
// cancelled or ended by Escape, and the error, from DoDragDrop's result, the
// effect and the state of the drag source and the data object.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_DRAG_OUTCOME_H_
#define FRAMEWORK_INTERNAL_WINDOWS_DRAG_OUTCOME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/error.h"

namespace vesk::windows {

inline constexpr int32_t kDragDrop = 0x00040100, kDragCancel = 0x00040101;

struct dragOutcome {
  uint8_t operation = 0;  // copy 1, move 2
  bool canceled = false, escaped = false;
  std::optional<Error> err;
};

// |provider_err| is the data object's kept provider error: it overrides the rest.
dragOutcome dragOutcomeOf(int32_t hr, uint32_t effect, bool source_escaped, const std::optional<Error>& provider_err);

// A drag's preview at the window's scale |s| (its DPI over 96): each side
// truncated and at least 1, nearest-neighbour pixels copied unchanged, the
// hot spot scaled and truncated.
struct dragBitmap {
  int32_t width = 0, height = 0, hotX = 0, hotY = 0;
  std::string pix;  // premultiplied BGRA, top row first
};
// |preview| holds |w| × |h| pixels; none when it is empty or short.
std::optional<dragBitmap> scaleDragPreview(std::string_view preview, int64_t w, int64_t h, int64_t hotX,
                                           int64_t hotY, double s);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_DRAG_OUTCOME_H_
