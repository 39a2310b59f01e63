#include "framework/internal/windows/drag_outcome.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

TEST(DragOutcome, Table) {
  struct Case {
    const char* name;
    int32_t hr;
    uint32_t effect;
    bool escaped;
    bool provider_failed;
    uint8_t op;
    bool canceled, want_escaped;
    const char* err;  // null: none
  };
  const Case kCases[] = {
      {"copied", kDragDrop, 1, false, false, 1, false, false, nullptr},
      {"moved", kDragDrop, 2, false, false, 2, false, false, nullptr},
      {"copy and link masked", kDragDrop, 1 | 4, false, false, 1, false, false, nullptr},
      {"link only reads as none", kDragDrop, 4, false, false, 0, false, false, nullptr},
      {"dropped although the source escaped", kDragDrop, 1, true, false, 1, false, false, nullptr},
      {"cancelled", kDragCancel, 1, false, false, 0, true, false, nullptr},
      {"escaped", kDragCancel, 1, true, false, 0, true, true, nullptr},
      {"S_OK counts as cancelled", 0, 0, true, false, 0, true, true, nullptr},
      {"failed", static_cast<int32_t>(0x80004005), 0, true, false, 0, false, false,
       "vesk: DoDragDrop failed (HRESULT 0x80004005)"},
      {"provider error overrides a drop", kDragDrop, 1, false, true, 0, false, false, "provider broke"},
      {"provider error overrides an escape", kDragCancel, 0, true, true, 0, false, false, "provider broke"},
  };
  for (const auto& c : kCases) {
    std::optional<Error> provider;
    if (c.provider_failed) provider = Error("provider broke");
    const auto o = dragOutcomeOf(c.hr, c.effect, c.escaped, provider);
    EXPECT_EQ(o.operation, c.op) << c.name;
    EXPECT_EQ(o.canceled, c.canceled) << c.name;
    EXPECT_EQ(o.escaped, c.want_escaped) << c.name;
    ASSERT_EQ(o.err.has_value(), c.err != nullptr) << c.name;
    if (c.err == nullptr) continue;
    EXPECT_EQ(o.err->Message(), c.err) << c.name;
  }
}

}  // namespace
}  // namespace vesk::windows
