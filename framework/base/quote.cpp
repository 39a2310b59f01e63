/*
 * Quote walks the text one code point at a time with DecodeUTF8, and IsPrintRune, backed by ICU's
 * general categories, decides which characters stay as they are.
 */
#include "framework/base/quote.h"

#include "framework/base/utf8.h"

#include <unicode/uchar.h>

namespace vesk {

bool IsPrintRune(int cp) {
  if (cp == ' ') return true;
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp < 0x7F) return true;
  // Separators such as U+00A0 and format characters such as U+200B lie outside these categories,
  // so Quote escapes them.
  const uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(cp) & mask) != 0;
}

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    int width;
    const int cp = DecodeUTF8(s, i, &width);
    if (cp < 0) {
      // Unsigned, since a negative char would index before kHex. Only this byte is consumed, so
      // each byte of a broken sequence gets its own escape.
      const auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
      i += 1;
      continue;
    }
    // Tested before IsPrintRune, which accepts both characters and would let them through bare.
    if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (IsPrintRune(cp)) {
      out.append(s.substr(i, width));
    } else {
      switch (cp) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (cp < ' ' || cp == 0x7F) {
            out += "\\x";
            out.push_back(kHex[cp >> 4]);
            out.push_back(kHex[cp & 15]);
          } else if (cp < 0x10000) {
            out += "\\u";
            // Takes four bits at a time from the top: U+00A0 gives 0, 0, a, 0.
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 15]);
          } else {
            out += "\\U";
            for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 15]);
          }
      }
    }
    i += width;
  }
  out.push_back('"');
  return out;
}

}  // namespace vesk
