/*
 * Turns a modifier set and a key code into text. keyName maps the code to a name, joined puts the
 * modifier prefixes before it, and shortcutText and accelerator differ in the Win prefix and in
 * letter case. An empty name makes both return an empty string, so no text consists of modifiers
 * alone.
 */
#include "framework/ui/shortcut.h"

#include <array>

#include "framework/ui/element.h"

namespace vesk::ui {

namespace {

// Indexed by key code, so an entry's position matters; the empty ones are codes without a name.
constexpr std::array<std::string_view, 16> kNamed = {
    "", "Enter", "Escape", "Backspace", "Tab", "Space", "Delete", "", "Home", "End", "PageUp",
    "PageDown", "Left", "Right", "Up", "Down",
};
constexpr std::array<std::string_view, 12> kFunction = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                        "F7", "F8", "F9", "F10", "F11", "F12"};
constexpr std::array<std::string_view, 5> kPunct = {"-", "=", ",", ".", "/"};
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";

std::string joined(Modifiers mods, std::string_view win, std::string_view name) {
  std::string s;
  if (mods & 8) s.append(win).push_back('+');
  if (mods & 2) s.append("Ctrl+");
  if (mods & 4) s.append("Alt+");
  if (mods & 1) s.append("Shift+");
  s.append(name);
  return s;
}

}  // namespace

std::string_view keyName(uint16_t key) {
  // Ranges run without overlap: 75 gives letter 75 - 50 = 25, which is z. Codes 33 to 39 and those
  // above 75 fall through to the empty result.
  if (key < kNamed.size()) return kNamed[key];
  if (key >= 16 && key <= 27) return kFunction[key - 16];
  if (key >= 28 && key <= 32) return kPunct[key - 28];
  if (key >= 40 && key <= 49) return kDigits.substr(key - 40, 1);
  if (key >= 50 && key <= 75) return kLetters.substr(key - 50, 1);
  return {};
}

std::string shortcutText(Modifiers mods, uint16_t key) {
  std::string_view n = keyName(key);
  if (n.empty()) return {};
  std::string name(n);
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return joined(mods, "Win", name);
}

std::string accelerator(Modifiers mods, uint16_t key) {
  std::string_view n = keyName(key);
  if (n.empty()) return {};
  return joined(mods, "Super", n);
}

Element KeyShortcuts(Element el, Modifiers mods, uint16_t key) {
  if (!el.node()) return el;
  std::string text = shortcutText(mods, key);
  if (text.empty()) return el;
  return el.KeyShortcuts(text);
}

}  // namespace vesk::ui
