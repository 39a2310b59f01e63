// Small text helpers on UTF-8 strings.
#ifndef FRAMEWORK_BASE_STR_UTIL_H_
#define FRAMEWORK_BASE_STR_UTIL_H_

#include <string>
#include <string_view>

namespace vesk {

// Removes Unicode white space (ASCII blanks, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both ends.
std::string_view TrimSpace(std::string_view s);

// ASCII-only case changes and comparisons; other bytes are left alone.
std::string AsciiLower(std::string_view s);
bool EqualFoldAscii(std::string_view a, std::string_view b);
bool HasPrefixFoldAscii(std::string_view s, std::string_view prefix);
bool HasSuffixFoldAscii(std::string_view s, std::string_view suffix);

// Unicode simple case mapping of every character; invalid bytes become U+FFFD.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_STR_UTIL_H_
