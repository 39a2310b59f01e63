// Word classes and simple lower case from the system's character tables (the
// Windows build links no ICU).
#include <windows.h>

#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/uia_text.h"

namespace vesk::windows {

namespace uiaunicode {
VESK_WIN_PROC(kernel32Dll, GetStringTypeW)
VESK_WIN_PROC(kernel32Dll, LCMapStringEx)
}  // namespace uiaunicode

namespace {

using namespace uiaunicode;

int units(char32_t c, wchar_t out[2]) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    char32_t v = c - 0x10000;
    out[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
    out[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    return 2;
  }
  out[0] = static_cast<wchar_t>(c > 0x10FFFF ? 0xFFFD : c);
  return 1;
}

// The White_Space set, which the system's C1_SPACE does not match exactly.
bool whiteSpace(char32_t c) {
  return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

int wordClass(char32_t c) {
  if (whiteSpace(c)) return 0;
  if (c == U'_') return 1;
  wchar_t w[2];
  int n = units(c, w);
  WORD types[2] = {0, 0};
  if (GetStringTypeWFn()(CT_CTYPE1, w, n, types) && (types[0] & (C1_ALPHA | C1_DIGIT))) return 1;
  return 2;
}

char32_t simpleLower(char32_t c) {
  wchar_t w[2], out[4];
  int n = units(c, w);
  int got = LCMapStringExFn()(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w, n, out, 4, nullptr, nullptr, 0);
  // Only a one-to-one mapping counts.
  if (got == 1 && n == 1) return out[0];
  if (got == 2 && n == 2 && out[0] >= 0xD800 && out[0] < 0xDC00) {
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (static_cast<char32_t>(out[1]) - 0xDC00);
  }
  return c;
}

}  // namespace vesk::windows
