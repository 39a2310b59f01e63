// Double-quoted text with backslash escapes, as "%q" prints it in messages:
// printable characters stay, \" \\ \a \b \f \n \r \t \v, control bytes and invalid
// UTF-8 bytes as \xNN, other non-printable characters as \uXXXX or \UXXXXXXXX.
#ifndef FRAMEWORK_BASE_QUOTE_H_
#define FRAMEWORK_BASE_QUOTE_H_

#include <string>
#include <string_view>

namespace vesk {

std::string Quote(std::string_view s);

// Decodes one UTF-8 character at |s[i]|. Returns the code point and sets |width|
// to the bytes used; an invalid or truncated sequence gives -1 with width 1.
int DecodeUtf8(std::string_view s, size_t i, int* width);
// Appends the UTF-8 form of |cp| (U+FFFD for surrogates and values past U+10FFFF).
void AppendUtf8(std::string& out, int cp);
// Unicode's letters, marks, numbers, punctuation and symbols, plus U+0020.
bool IsPrintRune(int cp);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_QUOTE_H_
