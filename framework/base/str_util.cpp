#include "framework/base/str_util.h"

#include <unicode/uchar.h>

#include "framework/base/utf8.h"

namespace vesk {

bool IsSpaceRune(int cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {

template <class Map>
std::string MapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int width = 1;
    int cp = DecodeUTF8(s, i, &width);
    AppendUTF8(out, cp < 0 ? 0xFFFD : map(cp));
    i += static_cast<size_t>(width);
  }
  return out;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    int width = 1;
    int cp = DecodeUTF8(s, b, &width);
    if (!IsSpaceRune(cp)) break;
    b += static_cast<size_t>(width);
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character.
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
    int width = 1;
    int cp = DecodeUTF8(s, start, &width);
    if (start + static_cast<size_t>(width) != e || !IsSpaceRune(cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

std::string ToLower(std::string_view s) {
  return MapRunes(s, [](int cp) { return static_cast<int>(u_tolower(cp)); });
}

std::string ToUpper(std::string_view s) {
  return MapRunes(s, [](int cp) { return static_cast<int>(u_toupper(cp)); });
}

}  // namespace vesk
