// The height of one line of the window theme's font, the unit that keyboard and
// wheel scrolling step by and the default row height of lists start from.
#ifndef FRAMEWORK_UI_LINE_HEIGHT_H_
#define FRAMEWORK_UI_LINE_HEIGHT_H_

namespace vesk::ui {

class engine;

// The text service's line height of the theme's Font at its FontSize (default
// weight, no multiplier), rounded up to a whole number.
float lineHeight(engine& e);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_LINE_HEIGHT_H_
