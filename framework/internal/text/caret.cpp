// Caret positions, hit testing and selection over a finished layout. The
// caret data of a line is built on the first query that needs it and then
// answered by lookups.
#include "framework/internal/text/caret.h"

namespace vesk::text {

lineCaret* caretSlot::install(std::unique_ptr<lineCaret> c) const {
  lineCaret* expected = nullptr;
  if (p_.compare_exchange_strong(expected, c.get(), std::memory_order_acq_rel))
    return c.release();
  return expected;
}

void caretSlot::reset() { delete p_.exchange(nullptr, std::memory_order_acq_rel); }

}  // namespace vesk::text
