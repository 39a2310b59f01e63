/*
 * Builds the looks shared by grids and their cells, once each on first use, and works out how many
 * columns fit a width. The chosen cell looks combine the plain cell look with a row look, so a
 * change to either part reaches them.
 */
#include "framework/ui/grid_view.h"

#include <cmath>

#include "framework/ui/theme.h"

namespace vesk::ui {

const styleattr::Attr& gridBaseLook() {
  static const styleattr::Attr a =
      style::Of(style::Overflow(style::OverflowMode::ScrollY), style::Padding(8.0f), style::Gap(8.0f));
  return a;
}

const styleattr::Attr& gridCellLook() {
  // Grow from zero width gives cells equal shares of a row. mountRow's fillers repeat this grow,
  // width and padding: change them together, or a part-filled last row stops lining up.
  static const styleattr::Attr a = style::Of(
      style::Grow(1.0f), style::Width(0.0f), style::Radius(6.0f), styleattr::ThemeRadius(true),
      style::Padding(6.0f), style::Align(style::Alignment::Center), style::Justify(style::Alignment::Center),
      style::Overflow(style::OverflowMode::Clip));
  return a;
}

const styleattr::Attr& chosenRowLook() {
  static const styleattr::Attr a = style::Background(roleColor(4));
  return a;
}

const styleattr::Attr& focusedChosenRowLook() {
  static const styleattr::Attr a = style::Of(style::Background(roleColor(8)), style::TextColor(roleColor(11)));
  return a;
}

const styleattr::Attr& chosenCellLook() {
  static const styleattr::Attr a = style::Of(gridCellLook(), chosenRowLook());
  return a;
}

const styleattr::Attr& focusedCellLook() {
  static const styleattr::Attr a = style::Of(gridCellLook(), focusedChosenRowLook());
  return a;
}

// n cells have n - 1 gaps, hence the gap added to w: 500 wide, gap 8, minimum 120 gives 508 / 128
// = 3.97, so 3 columns.
int gridColumns(float w, float gap, float minW) {
  if (!std::isfinite(gap)) gap = 0;
  const float d = minW + gap;
  // Negated comparisons, so NaN also ends here.
  if (!(d > 0) || !(w < 1e29f)) return 1;
  // Single precision, as layout measures; clamped before the conversion so a
  // huge width cannot overflow the count.
  float c = std::floor((w + gap) / d);
  // A tiny divisor can make the quotient infinite; that gives one column, not the cap.
  if (!std::isfinite(c) || c < 2) return 1;
  if (c > 65536) c = 65536;
  return int(c);
}

}  // namespace vesk::ui
