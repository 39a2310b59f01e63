// The per-axis rule of sticky positioning, shared by the engine and its tests.
#ifndef FRAMEWORK_UI_ZORDER_H_
#define FRAMEWORK_UI_ZORDER_H_

namespace vesk::ui {

// The shift along one axis that keeps a box [s, e] with margins ms, me between
// the sticky lines ls and le without leaving its containing block [cs, ce]. The
// start line wins a conflict, the end line in right-to-left.
float stick(bool startSet, bool endSet, bool rightToLeft, float s, float e, float ms, float me,
            float cs, float ce, float ls, float le);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_ZORDER_H_
