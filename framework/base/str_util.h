// Small text helpers on UTF-8 strings.
#ifndef FRAMEWORK_BASE_STR_UTIL_H_
#define FRAMEWORK_BASE_STR_UTIL_H_

#include <string>
#include <string_view>

namespace vesk {

// Whether the code point |cp| is Unicode white space: the ASCII blanks, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpaceRune(int cp);

// Removes Unicode white space (IsSpaceRune) from both ends.
std::string_view TrimSpace(std::string_view s);

// ASCII white space: blank, tab, line feed, vertical tab, form feed, carriage
// return. Inline, like the ASCII case helpers below, for the same reason.
inline bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Removes ASCII white space from both ends; other bytes, UTF-8 included, stay.
inline std::string_view TrimAsciiSpace(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII-only case changes and comparisons; other bytes are left alone. Inline,
// so that code linked without ICU (the Windows layer's test program) has them.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

inline bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

inline bool HasPrefixFoldAscii(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFoldAscii(s.substr(0, prefix.size()), prefix);
}

inline bool HasSuffixFoldAscii(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualFoldAscii(s.substr(s.size() - suffix.size()), suffix);
}

// Unicode simple case mapping of every character; invalid bytes become U+FFFD.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_STR_UTIL_H_
