/*
 * Turns a shortcut text into modifier bits and one canonical key. Parse refuses blank text, has
 * SplitParts cut the rest at the plus signs and trims each piece. The pieces before the last go
 * through Modifier, and the last goes through ParseKey. The first piece that fails ends the parse
 * with an error quoting it or the whole text. Nothing is kept between calls, and the pieces are
 * views into the caller's text.
 */
#include "framework/internal/accelerator/accelerator.h"

#include <optional>
#include <vector>

#include "framework/base/quote.h"
#include "framework/base/str_util.h"
#include "framework/base/utf8.h"

namespace vesk::accelerator {
namespace {

// Returns at least one piece, so Parse may call back() on the result. Empty pieces are kept for
// Parse to refuse: "+A" gives "" and "A".
std::vector<std::string_view> SplitParts(std::string_view text) {
  if (text == "+") return {"+"};
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  // "Ctrl++": the split leaves two empty pieces at the end; together they are
  // the plus key.
  if (text.size() >= 2 && text.ends_with("++") && parts.size() >= 2) {
    // "Ctrl++" arrives as "Ctrl", "", "" and leaves as "Ctrl", "+".
    parts.pop_back();
    parts.back() = "+";
  }
  return parts;
}

// Gives nullopt for an unknown word, so that Parse can name both the word and the full text in its
// error.
std::optional<Modifiers> Modifier(std::string_view part, std::string_view platform) {
  std::string w = AsciiLower(part);
  if (w == "cmd" || w == "command" || w == "meta" || w == "super" || w == "win") return kCmd;
  if (w == "ctrl" || w == "control") return kCtrl;
  if (w == "alt" || w == "altgr" || w == "option") return kAlt;
  if (w == "shift") return kShift;
  if (w == "cmdorctrl" || w == "commandorcontrol")
    return (platform == "darwin" || platform == "ios") ? kCmd : kCtrl;
  return std::nullopt;
}

struct NamedKey {
  std::string_view name;
  std::string_view key;
};
// The left column must stay lower case, because ParseKey compares it with lowered input. Each
// multi-letter name on the right must also appear lowered on the left, or a parsed key would not
// parse back to itself.
constexpr NamedKey kNamedKeys[] = {
    {"plus", "+"},
    {"space", "Space"},
    {"tab", "Tab"},
    {"capslock", "CapsLock"},
    {"numlock", "NumLock"},
    {"scrolllock", "ScrollLock"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"ins", "Insert"},
    {"return", "Enter"},
    {"enter", "Enter"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"volumeup", "VolumeUp"},
    {"volumedown", "VolumeDown"},
    {"volumemute", "VolumeMute"},
    {"medianexttrack", "MediaNextTrack"},
    {"mediaprevioustrack", "MediaPreviousTrack"},
    {"mediastop", "MediaStop"},
    {"mediaplaypause", "MediaPlayPause"},
    {"printscreen", "PrintScreen"},
    {"numdec", "NumDec"},
    {"numadd", "NumAdd"},
    {"numsub", "NumSub"},
    {"nummult", "NumMult"},
    {"numdiv", "NumDiv"},
};

bool IsOneCodePoint(std::string_view s) {
  if (s.empty()) return false;
  int width = 0;
  // A byte that starts no character decodes as one byte wide too; lowering
  // would turn it into U+FFFD, a key the text never named.
  if (DecodeUTF8(s, 0, &width) < 0) return false;
  // "ä" is two bytes and two wide, so it passes; "Åb" is three bytes with a first character of
  // two, so it does not.
  return static_cast<size_t>(width) == s.size();
}

// Single characters are tried first, so "f" is the letter and never reaches the function-key
// branch.
Result<std::string> ParseKey(std::string_view part) {
  if (IsOneCodePoint(part)) return ToLower(part);
  std::string lower = AsciiLower(part);
  for (const auto& k : kNamedKeys)
    if (lower == k.name) return std::string(k.key);
  if (lower.size() >= 2 && lower[0] == 'f') {
    std::string_view digits = std::string_view(lower).substr(1);
    // At most two digits are read, so a long run of them cannot overflow.
    bool plain = digits.size() <= 2 && digits[0] != '0';
    int n = 0;
    for (size_t i = 0; plain && i < digits.size(); ++i) {
      char c = digits[i];
      if (c < '0' || c > '9') plain = false;
      n = n * 10 + (c - '0');
    }
    // "F24" gives 24 and passes; "F25" falls through to the error at the end.
    if (plain && n >= 1 && n <= 24) {
      std::string key(1, 'F');
      key.append(digits);
      return key;
    }
  }
  // The exact length refuses "Num12", and names such as "NumAdd" were already matched in the
  // table.
  if (lower.size() == 4 && lower.starts_with("num") && lower[3] >= '0' && lower[3] <= '9')
  {
    std::string key("Num");
    key.push_back(lower[3]);
    return key;
  }
  return Failf("unknown key {}", Quote(part));
}

}  // namespace

Result<Accelerator> Parse(std::string_view text, std::string_view platform) {
  if (TrimSpace(text).empty()) return Failf("accelerator: empty accelerator");
  std::vector<std::string_view> parts = SplitParts(text);
  for (auto& p : parts) {
    p = TrimSpace(p);
    if (p.empty()) return Failf("accelerator: invalid accelerator {}", Quote(text));
  }
  Accelerator acc;
  // Stops before the last piece, which is the key even if it spells a modifier: "Alt+Shift" fails
  // as an unknown key.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::optional<Modifiers> m = Modifier(parts[i], platform);
    if (!m) return Failf("accelerator: unknown modifier {} in {}", Quote(parts[i]), Quote(text));
    acc.Modifiers |= *m;
  }
  Result<std::string> key = ParseKey(parts.back());
  if (!key)
    return Fail(Error::WithText(key.error(), fmt::format("accelerator: {} in {}", key.error().Message(), Quote(text))));
  acc.Key = std::move(*key);
  return acc;
}

}  // namespace vesk::accelerator
