/*
 * Classifies runes with ICU and puts a word boundary where word and non-word meet, or beside a
 * rune that stands alone.
 */
#include "framework/internal/text/word.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace vesk::text {

bool IsWordRune(int32_t r) {
  if (r == '_') return true;
  return (U_GET_GC_MASK(r) & U_GC_L_MASK) != 0 || u_charType(r) == U_DECIMAL_DIGIT_NUMBER;
}

bool StandsAlone(int32_t r) {
  if (r < 0x2E80) return false;
  // Unicode gives both marks the script Common, so the lookup below would miss them.
  if (r == 0x30FC || r == 0xFF70) return true;
  if (!IsWordRune(r)) return false;
  UErrorCode err = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(r, &err);
  return s == USCRIPT_HAN || s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA;
}

bool WordBoundary(int32_t a, int32_t b) {
  return IsWordRune(a) != IsWordRune(b) || StandsAlone(a) || StandsAlone(b);
}

}  // namespace vesk::text
