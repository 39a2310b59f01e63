// Word classes and simple lower case from ICU.
#include <unicode/uchar.h>

#include "framework/internal/windows/uia_text.h"

namespace vesk::windows {

int wordClass(char32_t c) {
  UChar32 u = static_cast<UChar32>(c);
  if (u_isUWhiteSpace(u)) return 0;
  if (c == U'_' || u_isalpha(u) || u_charType(u) == U_DECIMAL_DIGIT_NUMBER) return 1;
  return 2;
}

char32_t simpleLower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

}  // namespace vesk::windows
