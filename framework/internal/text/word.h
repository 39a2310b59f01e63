// What a word is for caret movement and word selection: letters, decimal digits
// and the low line, with every ideograph and kana a word of its own.
#ifndef FRAMEWORK_INTERNAL_TEXT_WORD_H_
#define FRAMEWORK_INTERNAL_TEXT_WORD_H_

#include <cstdint>

namespace vesk::text {

bool IsWordRune(int32_t r);
// Han, Hiragana and Katakana word runes and the prolonged sound marks.
bool StandsAlone(int32_t r);
// Whether a word boundary lies between adjacent runes |a| and |b|.
bool WordBoundary(int32_t a, int32_t b);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_WORD_H_
