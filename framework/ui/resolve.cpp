// Resolving a composed style for a node's interaction state and writing direction.
#include <utility>

#include "framework/ui/style_table.h"

namespace vesk::ui {

namespace {

// Merge order: later variants override earlier ones unit by unit, so Disabled
// wins over Hover and Pressed.
constexpr std::pair<uint16_t, int> kVariantOrder[] = {
    {kStateGroupFocusWithin, 138}, {kStateGroupHovered, 136}, {kStateGroupPressed, 137},
    {kStateFocusWithin, 135},      {kStateHovered, 128},      {kStatePressed, 129},
    {kStateFocused, 130},          {kStateFocusShown, 131},   {kStateDisabled, 132},
    {kStateChecked, 133},          {kStateInvalid, 134},
};

}  // namespace

bool cstyle::hasStates(uint16_t flags) const {
  return ((flags & kStateHovered) && Hover) || ((flags & kStatePressed) && Pressed) ||
         ((flags & (kStateFocused | kStateFocusShown)) && Focused) ||
         ((flags & kStateFocusShown) && FocusVisible) || ((flags & kStateDisabled) && Disabled) ||
         ((flags & kStateChecked) && Checked) || ((flags & kStateInvalid) && Invalid) ||
         (flags >= 0x100 && (GroupHover || GroupPressed || GroupFocusWithin)) ||
         ((flags & kStateFocusWithin) && FocusWithin);
}

void cstyle::physical(bool rtl) {
  for (style::Edges* e : {&Padding, &Margin, &Borders}) {
    if (!e->logical) continue;
    // In a logical Edges, Left holds the start side and Right the end side.
    if (rtl) std::swap(e->Left, e->Right);
    e->logical = false;
  }
  if (IsSet(48)) {
    (rtl ? Right : Left) = Start;
    MarkSet(rtl ? 45 : 47);
  }
  if (IsSet(49)) {
    (rtl ? Left : Right) = End;
    MarkSet(rtl ? 47 : 45);
  }
  styleattr::Unset(raw(*this), 48);
  styleattr::Unset(raw(*this), 49);
}

uint32_t styleTable::resolve(uint32_t id, uint16_t flags, bool rtl) {
  const cstyle& s = get(id);
  const bool lg = logical_ && s.anyLogical();
  if ((flags == 0 || !s.hasStates(flags)) && !lg) return id;
  const uint64_t key =
      static_cast<uint64_t>(flags) << 1 | static_cast<uint64_t>(id) << 17 | (rtl && lg ? 1 : 0);
  if (auto it = resolved_.find(key); it != resolved_.end()) return it->second;

  cstyle& r = take();
  r = s;
  for (auto [bit, unit] : kVariantOrder) {
    if (!(flags & bit)) continue;
    if (const cstyle* v = subAt(s, unit)) styleattr::MergeOwn(raw(r), raw(*v));
  }
  styleattr::DropStates(raw(r));
  if (lg) r.physical(rtl);
  const uint32_t result = internp(r);
  give();
  resolved_.emplace(key, result);
  return result;
}

}  // namespace vesk::ui
