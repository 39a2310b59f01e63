#include "framework/internal/windows/drag_outcome.h"

#include "framework/internal/windows/wide.h"

namespace vesk::windows {

dragOutcome dragOutcomeOf(int32_t hr, uint32_t effect, bool source_escaped, const std::optional<Error>& provider_err) {
  dragOutcome o;
  if (hr == kDragDrop) {
    // A link effect is neither copy nor move.
    o.operation = static_cast<uint8_t>(effect & 3);
  } else {
    o.canceled = hr == kDragCancel || hr == 0;
    o.escaped = o.canceled && source_escaped;
  }
  if (hr < 0) o.err = hresultError("DoDragDrop", hr);
  if (provider_err) {
    o = dragOutcome{};
    o.err = *provider_err;
  }
  return o;
}

}  // namespace vesk::windows
