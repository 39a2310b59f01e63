#include "framework/internal/windows/wide.h"

#include <fmt/format.h>

#include "framework/base/utf8.h"

namespace vesk::windows {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Invalid or overlong input gives U+FFFD and consumes one byte so that the
// rest still decodes.
char32_t nextRune(std::string_view s, size_t& i) {
  int width;
  const int cp = DecodeUTF8(s, i, &width);
  i += static_cast<size_t>(width);
  return cp < 0 ? kReplacement : static_cast<char32_t>(cp);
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
      AppendUTF8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (isLead(u) || isTrail(u)) {
      AppendUTF8(out, kReplacement);
    } else {
      AppendUTF8(out, u);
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
