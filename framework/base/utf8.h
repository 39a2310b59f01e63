// Encoding and decoding of UTF-8.
#ifndef FRAMEWORK_BASE_UTF8_H_
#define FRAMEWORK_BASE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// Decodes one UTF-8 character at |s[i]|. Returns the code point and sets |width|
// to the bytes used; an invalid, overlong, surrogate or truncated sequence gives
// -1 with width 1, so a caller can step over the bad byte and go on.
int DecodeUTF8(std::string_view s, size_t i, int* width);

// Appends the UTF-8 form of |cp|; surrogates and values past U+10FFFF become
// U+FFFD so the output is always well-formed.
void AppendUTF8(std::string& out, char32_t cp);

// Whether every byte of |s| belongs to a well-formed sequence.
bool ValidUTF8(std::string_view s);
// |s| with every byte that does not start a well-formed sequence replaced by
// U+FFFD (a valid text comes back as it is).
std::string RepairUTF8(std::string_view s);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_UTF8_H_
