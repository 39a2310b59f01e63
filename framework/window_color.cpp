#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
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

// What separates the fields of rgb().
bool IsFieldSep(char c) { return c == ',' || c == ' ' || c == '/'; }

std::optional<platform::Color> ParseRGB(std::string_view text) {
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  std::string_view inner = text.substr(open + 1, close - open - 1);
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < inner.size()) {
    while (i < inner.size() && IsFieldSep(inner[i])) ++i;
    size_t start = i;
    while (i < inner.size() && !IsFieldSep(inner[i])) ++i;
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
  // Each comma outside brackets splits the text into a light and a dark part,
  // and the first split whose parts both read wins. Reading both parts whole
  // at every comma took minutes for a long list of commas, so the parts are
  // judged from sums made once: a part longer than a hex colour or
  // "transparent" reads only as rgb(), which rests on the fields between its
  // first '(' and its last ')'. A part is read whole only when those fields
  // could make a colour, and once for each such pair of brackets.
  const size_t n = inner.size();
  std::vector<uint32_t> starts(n + 1, 0);  // fields begun before each byte
  std::vector<size_t> last_close(n + 1, std::string_view::npos), next_open(n + 1, std::string_view::npos);
  for (size_t k = 0; k < n; ++k) {
    const bool begins = !IsFieldSep(inner[k]) && (k == 0 || IsFieldSep(inner[k - 1]));
    starts[k + 1] = starts[k] + (begins ? 1 : 0);
    last_close[k + 1] = inner[k] == ')' ? k : last_close[k];
  }
  for (size_t k = n; k-- > 0;) next_open[k] = inner[k] == '(' ? k : next_open[k + 1];
  // The fields ParseRGB finds between an opening at |open| and a closing at |close|.
  auto fields = [&](size_t open, size_t close) -> size_t {
    const size_t from = open + 1;
    if (from >= close) return 0;
    return starts[close] - starts[from + 1] + (IsFieldSep(inner[from]) ? 0 : 1);
  };
  const std::string_view whole = TrimSpace(inner);
  const size_t lead = static_cast<size_t>(whole.data() - inner.data()), tail = lead + whole.size();
  std::map<std::pair<size_t, size_t>, std::optional<platform::Color>> read;
  // |part| is trimmed; |open| and |close| are its first '(' and last ')'.
  auto colour = [&](std::string_view part, size_t open, size_t close) -> std::optional<platform::Color> {
    if (part.size() <= std::string_view("transparent").size()) {
      auto c = parseColor(part);
      return c ? std::optional<platform::Color>(*c) : std::nullopt;
    }
    if (!part.starts_with("rgb") || open == std::string_view::npos || close == std::string_view::npos ||
        close < open)
      return std::nullopt;
    if (const size_t f = fields(open, close); f != 3 && f != 4) return std::nullopt;
    auto [it, fresh] = read.try_emplace({open, close});
    if (fresh) {
      if (auto c = parseColor(part)) it->second = *c;
    }
    return it->second;
  };
  int depth = 0;
  for (size_t i = 0; i < n; ++i) {
    char ch = inner[i];
    if (ch == '(') depth++;
    if (ch == ')') depth--;
    if (ch != ',' || depth != 0) continue;
    // The same parts TrimSpace would leave of inner[0, i) and inner[i + 1, n).
    const std::string_view light_part = i > lead ? TrimSpace(inner.substr(lead, i - lead)) : std::string_view();
    const std::string_view dark_part = i + 1 < tail ? TrimSpace(inner.substr(i + 1, tail - i - 1)) : std::string_view();
    const size_t light_open = next_open[0] < i ? next_open[0] : std::string_view::npos;
    const size_t dark_close = last_close[n] != std::string_view::npos && last_close[n] > i ? last_close[n]
                                                                                            : std::string_view::npos;
    auto light = colour(light_part, light_open, last_close[i]);
    if (!light) continue;
    auto dark = colour(dark_part, next_open[i + 1], dark_close);
    if (dark) return background{*light, *dark};
  }
  return Invalid(text);
}

}  // namespace vesk
