#include "framework/internal/svg/style.h"

#include <algorithm>
#include <cmath>

#include "framework/base/str_util.h"

namespace vesk::svg {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string_view> fields(std::string_view s, bool (*sep)(char)) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    if (sep(s[i])) {
      i++;
      continue;
    }
    size_t from = i;
    while (i < s.size() && !sep(s[i])) i++;
    out.push_back(s.substr(from, i - from));
  }
  return out;
}

std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<double> parseNumber(std::string_view s) {
  s = TrimSpace(s);
  scanner sc{s};
  auto v = sc.number();
  if (!v || sc.pos != s.size()) return std::nullopt;
  return v;
}

std::optional<double> parseLength(std::string_view s, double ref) {
  s = TrimSpace(s);
  scanner sc{s};
  auto v = sc.number();
  if (!v) return std::nullopt;
  double n = *v;
  std::string unit = AsciiLower(s.substr(sc.pos));
  if (unit.empty() || unit == "px") return n;
  if (unit == "%") return ref * n / 100;
  if (unit == "pt") return 4 * n / 3;
  if (unit == "pc") return 16 * n;
  if (unit == "in") return 96 * n;
  if (unit == "cm") return 96 * n / 2.54;
  if (unit == "mm") return 96 * n / 25.4;
  if (unit == "q") return 96 * n / 101.6;
  if (unit == "em" || unit == "rem") return 16 * n;
  if (unit == "ex") return 8 * n;
  return std::nullopt;
}

std::optional<double> parseEm(std::string_view s, double font_size) {
  std::string lower = AsciiLower(s);
  std::string_view l = lower;
  if (l.ends_with("em") && !l.ends_with("rem")) {
    if (auto n = parseNumber(l.substr(0, l.size() - 2))) return *n * font_size;
  }
  return parseLength(s, font_size);
}

std::optional<double> parseFontSize(std::string_view s, double parent) {
  struct keyword {
    std::string_view name;
    double size;
  };
  constexpr keyword kKeywords[] = {{"xx-small", 9}, {"x-small", 10}, {"small", 13},   {"medium", 16},
                                   {"large", 18},   {"x-large", 24}, {"xx-large", 32}};
  for (const auto& k : kKeywords) {
    if (s == k.name) return k.size;
  }
  if (s == "larger") return parent * 1.2;
  if (s == "smaller") return parent / 1.2;
  auto v = parseEm(s, parent);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

std::optional<int> parseWeight(std::string_view s, int parent) {
  if (s == "normal") return 400;
  if (s == "bold") return 700;
  if (s == "bolder") return parent < 350 ? 400 : parent >= 550 ? 900 : 700;
  if (s == "lighter") return parent < 550 ? 100 : parent >= 750 ? 700 : 400;
  auto v = parseNumber(s);
  if (!v || *v < 1 || *v > 1000) return std::nullopt;
  return static_cast<int>(*v);
}

double parseOpacity(std::string_view s, double fallback) {
  bool pct = !s.empty() && s.back() == '%';
  if (pct) s.remove_suffix(1);
  auto v = parseNumber(s);
  if (!v) return fallback;
  return std::clamp(pct ? *v / 100 : *v, 0.0, 1.0);
}

std::vector<double> parseDashes(std::string_view s, double ref) {
  if (s == "none") return {};
  std::vector<double> out;
  double sum = 0;
  for (auto f : fields(s, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; })) {
    auto v = parseLength(f, ref);
    if (!v || *v < 0) return {};
    out.push_back(*v);
    sum += *v;
  }
  if (!(sum > 0)) return {};
  if (out.size() % 2 == 1) {
    size_t n = out.size();
    out.reserve(2 * n);
    for (size_t i = 0; i < n; i++) out.push_back(out[i]);
  }
  return out;
}

std::string urlID(std::string_view s) {
  s = TrimSpace(s);
  if (!s.starts_with("url(")) return "";
  size_t close = s.find(')');
  if (close == std::string_view::npos) return "";
  std::string_view ref = trimQuotes(TrimSpace(s.substr(4, close - 4)));
  if (!ref.starts_with("#")) return "";
  return std::string(ref.substr(1));
}

namespace {

std::optional<paintSpec> parsePaintAt(std::string_view s, bool fallback) {
  if (s == "none") return paintSpec{};
  if (EqualFoldAscii(s, "currentColor")) return paintSpec{paintSpec::kCurrent, {}, "", 0};
  if (s == "context-fill") return paintSpec{paintSpec::kContextFill, {}, "", 0};
  if (s == "context-stroke") return paintSpec{paintSpec::kContextStroke, {}, "", 0};
  if (!s.starts_with("url(")) {
    auto c = parseColor(s);
    if (!c) return std::nullopt;
    return paintSpec{paintSpec::kColor, *c, "", 0};
  }
  // A fallback may not be a reference; refusing it here also keeps a chain of
  // url() values from recursing once per reference.
  if (fallback) return std::nullopt;
  paintSpec p{paintSpec::kRef, {}, urlID(s), 0};
  if (p.id.empty()) return std::nullopt;
  std::string_view rest = TrimSpace(s.substr(s.find(')') + 1));
  if (!rest.empty()) {
    auto f = parsePaintAt(rest, true);
    if (!f || f->kind > paintSpec::kCurrent) return std::nullopt;
    p.fallback = f->kind;
    p.color = f->color;
  }
  return p;
}

}  // namespace

std::optional<paintSpec> parsePaint(std::string_view s) { return parsePaintAt(s, false); }

aspect parseAspect(std::string_view s) {
  auto f = fields(s, isBlank);
  if (!f.empty() && f[0] == "defer") f.erase(f.begin());
  if (f.empty()) return {};
  if (f[0] == "none") return {true, 0.5, 0.5, false};
  auto align = [](std::string_view a) -> std::optional<double> {
    if (a == "Min") return 0.0;
    if (a == "Mid") return 0.5;
    if (a == "Max") return 1.0;
    return std::nullopt;
  };
  std::string_view a = f[0];
  if (a.size() != 8 || a[0] != 'x' || a[4] != 'Y') return {};
  auto ax = align(a.substr(1, 3));
  auto ay = align(a.substr(5, 3));
  if (!ax || !ay) return {};
  return {false, *ax, *ay, f.size() > 1 && f[1] == "slice"};
}

std::optional<box> parseViewBox(std::string_view s) {
  auto n = numbers(s);
  if (n.size() != 4 || !(n[2] > 0) || !(n[3] > 0)) return std::nullopt;
  return box{n[0], n[1], n[2], n[3]};
}

matrix viewBoxTransform(bool none, bool slice, double x, double y, double w, double h, double ax, double ay,
                        double w_port, double h_port) {
  if (!(w > 0) || !(h > 0)) return {};
  double sx = w_port / w, sy = h_port / h;
  if (none) return {sx, 0, 0, sy, -x * sx, -y * sy};
  double s = slice ? std::max(sx, sy) : std::min(sx, sy);
  return {s, 0, 0, s, (w_port - w * s) * ax - x * s, (h_port - h * s) * ay - y * s};
}

}  // namespace vesk::svg
