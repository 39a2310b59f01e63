// Key names and the two texts made from a modifier set and a key: the display
// text beside a menu entry (also the accessible keyboard shortcut) and the
// accelerator string native menus parse.
//
// THREAD-SAFETY: the texts are pure functions over constant tables (any
// thread); KeyShortcuts runs on the UI thread.
#ifndef FRAMEWORK_UI_SHORTCUT_H_
#define FRAMEWORK_UI_SHORTCUT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::ui {

// Modifier bits: Shift 1, Ctrl 2, Alt 4, Win 8.
using Modifiers = uint8_t;

// The key's name ("Enter", "F5", "a", "-"); empty for a key without one.
std::string_view keyName(uint16_t key);
// "Ctrl+Shift+Z": modifiers in the order Win, Ctrl, Alt, Shift, one-character
// names upper-cased. Empty when the key has no name.
std::string shortcutText(Modifiers mods, uint16_t key);
// "Ctrl+Shift+z": Super for Win, the key name unchanged. Empty when the key has
// no name.
std::string accelerator(Modifiers mods, uint16_t key);

class Element;
// Gives the element the accessible keyboard-shortcut text of |mods| and |key|;
// nothing when the key has no name.
Element KeyShortcuts(Element el, Modifiers mods, uint16_t key);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_SHORTCUT_H_
