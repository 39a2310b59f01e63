// Double-quoted text with backslash escapes, as "%q" prints it in messages:
// printable characters stay, \" \\ \a \b \f \n \r \t \v, control bytes and invalid
// UTF-8 bytes as \xNN, other non-printable characters as \uXXXX or \UXXXXXXXX.
#ifndef FRAMEWORK_BASE_QUOTE_H_
#define FRAMEWORK_BASE_QUOTE_H_

#include <string>
#include <string_view>

namespace vesk {

std::string Quote(std::string_view s);

// Unicode's letters, marks, numbers, punctuation and symbols, plus U+0020.
bool IsPrintRune(int cp);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_QUOTE_H_
