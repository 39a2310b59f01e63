#include "framework/internal/windows/wide.h"

#include <fmt/format.h>

namespace vesk::windows {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at |i|; invalid or overlong input gives U+FFFD and
// consumes one byte so that the rest still decodes.
char32_t nextRune(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += static_cast<size_t>(len);
  return cp;
}

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isLead(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isTrail(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

uint64_t hexAt(std::string_view text, size_t at, size_t digits) {
  uint64_t v = 0;
  for (size_t k = 0; k < digits; ++k) {
    const size_t i = at + k;
    v = (v << 4) | static_cast<uint64_t>(i < text.size() ? hexDigit(text[i]) : 0);
  }
  return v;
}

}  // namespace

std::u16string u16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const char32_t cp = nextRune(s, i);
    if (cp == 0) continue;
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string fromUnits(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u == 0) break;
    if (isLead(u) && i + 1 < units.size() && isTrail(units[i + 1])) {
      appendUTF8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (isLead(u) || isTrail(u)) {
      appendUTF8(out, kReplacement);
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

std::string wstr(const char16_t* p) {
  if (p == nullptr) return "";
  return fromUnits(std::u16string_view(p));
}

std::string wstrBounded(const char16_t* p, size_t max) {
  if (p == nullptr) return "";
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return fromUnits(std::u16string_view(p, n));
}

std::vector<char32_t> utf16Decode(std::span<const char16_t> units) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u == 0) break;
    if (isLead(u) && i + 1 < units.size() && isTrail(units[i + 1])) {
      out.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

Guid guid(std::string_view text) {
  Guid g;
  g.Data1 = static_cast<uint32_t>(hexAt(text, 0, 8));
  g.Data2 = static_cast<uint16_t>(hexAt(text, 9, 4));
  g.Data3 = static_cast<uint16_t>(hexAt(text, 14, 4));
  static constexpr size_t kPairs[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t k = 0; k < 8; ++k) g.Data4[k] = static_cast<uint8_t>(hexAt(text, kPairs[k], 2));
  return g;
}

Error hresultError(std::string_view operation, int32_t hr) {
  return Error(fmt::format("vesk: {} failed (HRESULT {:#010x})", operation, static_cast<uint32_t>(hr)));
}

std::vector<std::string> splitMultiString(std::u16string_view buffer) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= buffer.size(); ++i) {
    if (i == buffer.size() || buffer[i] == 0) {
      if (i > start) out.push_back(fromUnits(buffer.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

std::u16string joinMultiString(const std::vector<std::string>& names) {
  std::u16string out;
  for (const auto& name : names) {
    out += u16(name);
    out += u'\0';
  }
  out += u'\0';
  return out;
}

}  // namespace vesk::windows
