#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/base/numbers.h"
#include "framework/base/quote.h"
#include "framework/base/str_util.h"
#include "framework/window.h"

namespace vesk {

namespace {

std::unexpected<Error> Invalid(std::string_view text) { return Failf("vesk: invalid color {}", Quote(text)); }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::optional<platform::Color> ParseHex(std::string_view digits) {
  if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8) return std::nullopt;
  for (char c : digits) {
    if (!IsHex(c)) return std::nullopt;
  }
  std::string full;
  if (digits.size() <= 4) {
    for (char c : digits) full.append(2, c);
  } else {
    full = digits;
  }
  if (full.size() == 6) full += "ff";
  auto v = ParseInt<uint32_t>(full, 16);
  if (!v) return std::nullopt;
  return platform::Color{static_cast<uint8_t>(*v >> 24), static_cast<uint8_t>(*v >> 16), static_cast<uint8_t>(*v >> 8),
                         static_cast<uint8_t>(*v)};
}

std::optional<uint8_t> Component(std::string_view field, bool alpha) {
  bool percent = field.ends_with('%');
  if (percent) field.remove_suffix(1);
  auto v = ParseDouble(field);
  // "nan", "inf" and overflowing exponents never reach the conversion.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  double x = percent ? *v / 100 * 255 : alpha ? *v * 255 : *v;
  x = std::clamp(x, 0.0, 255.0);
  return static_cast<uint8_t>(std::round(x));
}

std::optional<platform::Color> ParseRGB(std::string_view text) {
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  std::string_view inner = text.substr(open + 1, close - open - 1);
  std::vector<std::string_view> fields;
  size_t i = 0;
  auto sep = [](char c) { return c == ',' || c == ' ' || c == '/'; };
  while (i < inner.size()) {
    while (i < inner.size() && sep(inner[i])) ++i;
    size_t start = i;
    while (i < inner.size() && !sep(inner[i])) ++i;
    if (i > start) fields.push_back(inner.substr(start, i - start));
  }
  if (fields.size() != 3 && fields.size() != 4) return std::nullopt;
  uint8_t out[4] = {0, 0, 0, 255};
  for (size_t k = 0; k < fields.size(); ++k) {
    auto c = Component(fields[k], k == 3);
    if (!c) return std::nullopt;
    out[k] = *c;
  }
  return platform::Color{out[0], out[1], out[2], out[3]};
}

}  // namespace

Result<platform::Color> parseColor(std::string_view text) {
  std::string s = ToLower(TrimSpace(text));
  if (s == "transparent") return platform::Color{0, 0, 0, 0};
  std::optional<platform::Color> c;
  if (s.starts_with('#')) {
    c = ParseHex(std::string_view(s).substr(1));
  } else if (s.starts_with("rgb")) {
    c = ParseRGB(s);
  }
  if (!c) return Invalid(s);
  return *c;
}

Result<background> parseBackground(std::string_view text) {
  std::string s = ToLower(TrimSpace(text));
  constexpr std::string_view kPrefix = "light-dark(";
  if (!s.starts_with(kPrefix)) {
    ASSIGN_OR_RETURN(platform::Color c, parseColor(s));
    return background{c, c};
  }
  if (!s.ends_with(')')) return Invalid(text);
  std::string_view inner = std::string_view(s).substr(kPrefix.size(), s.size() - kPrefix.size() - 1);
  int depth = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    char ch = inner[i];
    if (ch == '(') depth++;
    if (ch == ')') depth--;
    if (ch != ',' || depth != 0) continue;
    auto light = parseColor(inner.substr(0, i));
    auto dark = parseColor(inner.substr(i + 1));
    if (light && dark) return background{*light, *dark};
  }
  return Invalid(text);
}

}  // namespace vesk
