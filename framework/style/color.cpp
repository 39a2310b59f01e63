/*
 * Computes with colours that are held as bytes, as components beyond the sRGB range beside mapped
 * bytes, or as a token for a light and dark pair in a process-wide registry. Mix, Over and
 * MixOklab first split registered tokens through sides, work on light and dark apart, and join the
 * results with LightDark. Results that may leave the byte range go through fromWide, which picks
 * the representation. Registry entries are added under a mutex but read without it, so they must
 * not change once count covers them.
 */
#include "framework/style/color.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "framework/base/misuse.h"
#include "framework/base/quote.h"
#include "framework/base/str_util.h"
#include "framework/internal/gamut/gamut.h"
#include "framework/internal/widecolor/widecolor.h"

namespace vesk::style {

namespace {

// Entry n has token n + 32 in a single byte, so 224 entries use up tokens 32 to 255; a larger
// table would make tokens wrap.
constexpr int kRegistrySize = 224;
// A component of 1.0 is stored as 8192, so an int16_t reaches just under 4 in either direction.
constexpr double kWideUnit = 8192;

// Entries are written once, before the count that covers them is published.
struct Registry {
  std::mutex mu;
  std::array<std::pair<Color, Color>, kRegistrySize> entries;
  std::atomic<uint32_t> count{0};
  // Guarded by mu.
  std::map<std::array<unsigned char, 24>, uint8_t> tokens;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The byte of a value in [0, 255] rounded half up; NaN and values outside the
// range are clamped first, so the conversion is always defined.
uint8_t toByte(double x) {
  // The negated test also catches NaN, which x <= 0 would let through to the cast.
  if (!(x > 0)) return 0;
  if (x >= 255) return 255;
  return static_cast<uint8_t>(x + 0.5);
}

Color plain(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Color c;
  c.R = r;
  c.G = g;
  c.B = b;
  c.A = a;
  c.set = true;
  return c;
}

// The black channels are only placeholders. Alpha 255 is the neutral factor, since sides
// multiplies the token's alpha into both colours of the pair.
Color tokenColor(uint8_t token) {
  Color c = plain(0, 0, 0, 255);
  c.token = token;
  return c;
}

// NaN weights count as 0: the receiver unchanged.
float clampWeight(float t) {
  if (!(t > 0)) return 0;
  return t > 1 ? 1 : t;
}

std::array<double, 3> extended(const Color& c) {
  if (c.IsWide()) return {c.wide[0] / kWideUnit, c.wide[1] / kWideUnit, c.wide[2] / kWideUnit};
  return {c.R / 255.0, c.G / 255.0, c.B / 255.0};
}

Color mixWide(const Color& c, const Color& o, double u) {
  const auto ce = extended(c), oe = extended(o);
  Color out = fromWide(static_cast<float>(ce[0] * (1 - u) + oe[0] * u),
                       static_cast<float>(ce[1] * (1 - u) + oe[1] * u),
                       static_cast<float>(ce[2] * (1 - u) + oe[2] * u));
  // fromWide returns an opaque colour, so alpha has to be set afterwards.
  out.A = toByte(c.A * (1 - u) + o.A * u);
  return out;
}

// The weight w is the share of o and must already account for alpha. The result is opaque, and
// MixOklab puts the real alpha in.
Color mixLab(double w, const Color& c, const Color& o) {
  const auto ce = extended(c), oe = extended(o);
  const auto cl = gamut::Oklab(gamut::Decode(ce[0]), gamut::Decode(ce[1]), gamut::Decode(ce[2]));
  const auto ol = gamut::Oklab(gamut::Decode(oe[0]), gamut::Decode(oe[1]), gamut::Decode(oe[2]));
  const auto rgb = gamut::LinearSRGB(cl[0] + (ol[0] - cl[0]) * w, cl[1] + (ol[1] - cl[1]) * w,
                                     cl[2] + (ol[2] - cl[2]) * w);
  return fromWide(static_cast<float>(gamut::Encode(rgb[0])),
                  static_cast<float>(gamut::Encode(rgb[1])),
                  static_cast<float>(gamut::Encode(rgb[2])));
}

// The first wide colour switches wide output on in the UI, once per process.
void enableWide() {
  static std::once_flag once;
  std::call_once(once, [] { widecolor::Made(); });
}

uint8_t hexDigit(char ch, bool* ok) {
  if (ch >= '0' && ch <= '9') return static_cast<uint8_t>(ch - '0');
  if (ch >= 'a' && ch <= 'f') return static_cast<uint8_t>(ch - 'a' + 10);
  if (ch >= 'A' && ch <= 'F') return static_cast<uint8_t>(ch - 'A' + 10);
  *ok = false;
  // The flag is only ever cleared, so one flag serves a whole string; the caller sets it to true
  // first.
  return 0;
}

}  // namespace

namespace internal {

uint8_t alphaByte(float x) {
  if (!(x > 0)) return 0;
  if (x >= 1) return 255;
  return static_cast<uint8_t>(x * 255 + 0.5f);
}

uint32_t registryCount() { return registry().count.load(std::memory_order_acquire); }

// Splits a registered token into its pair, scaled by the token's own alpha: 128 on an entry with
// alpha 128 gives 64. Other colours, tokens 1 to 31 included, come back as both sides with ok
// false, so a fixed colour can be combined with a pair.
Sides sides(const Color& c) {
  if (c.token >= 32) {
    const uint32_t entry = c.token - 32u;
    Registry& reg = registry();
    if (entry < reg.count.load(std::memory_order_acquire)) {
      auto [light, dark] = reg.entries[entry];
      light.A = alphaByte(light.A / 255.0f * (c.A / 255.0f));
      dark.A = alphaByte(dark.A / 255.0f * (c.A / 255.0f));
      return {light, dark, true};
    }
  }
  return {c, c, false};
}

}  // namespace internal

// Compares the whole object representation, so token, set flag and wide components count as well
// as the channels.
bool operator==(const Color& a, const Color& b) { return std::memcmp(&a, &b, sizeof(Color)) == 0; }

bool Color::Themed() const {
  if (token >= 1 && token <= 31) return true;
  return token >= 32 && token - 32u < internal::registryCount();
}

// Unlike sides, this leaves the token's alpha out of the pair. On false the outputs are untouched.
bool Color::Pair(Color* light, Color* dark) const {
  if (token < 32) return false;
  const uint32_t entry = token - 32u;
  Registry& reg = registry();
  if (entry >= reg.count.load(std::memory_order_acquire)) return false;
  *light = reg.entries[entry].first;
  *dark = reg.entries[entry].second;
  return true;
}

// Reads the stored components whatever IsWide says; extended is the one that falls back to the
// bytes.
std::array<float, 3> Color::Wide() const {
  return {static_cast<float>(wide[0] / kWideUnit), static_cast<float>(wide[1] / kWideUnit),
          static_cast<float>(wide[2] / kWideUnit)};
}

Color RGBA(uint8_t r, uint8_t g, uint8_t b, float a) { return plain(r, g, b, internal::alphaByte(a)); }

Result<Color> ParseHex(std::string_view text) {
  std::string_view s = TrimSpace(text);
  if (!s.empty() && s[0] == '#') s.remove_prefix(1);
  auto fail = [&] { return Failf(ErrorCode::kInvalidArgument, "style: invalid color {}", Quote(text)); };
  // Must come before the loop, which writes one slot of d for each character.
  if (s.size() > 8) return fail();
  uint8_t d[8] = {};
  bool ok = true;
  for (size_t i = 0; i < s.size(); ++i) d[i] = hexDigit(s[i], &ok);
  if (!ok) return fail();
  switch (s.size()) {
    case 3:
      // Multiplying by 17 doubles the digit: a is 10, and 170 is 0xAA.
      return plain(d[0] * 17, d[1] * 17, d[2] * 17, 255);
    case 4:
      return plain(d[0] * 17, d[1] * 17, d[2] * 17, d[3] * 17);
    case 6:
      return plain(d[0] << 4 | d[1], d[2] << 4 | d[3], d[4] << 4 | d[5], 255);
    case 8:
      return plain(d[0] << 4 | d[1], d[2] << 4 | d[3], d[4] << 4 | d[5], d[6] << 4 | d[7]);
    default:
      return fail();
  }
}

Color Hex(std::string_view text) {
  auto c = ParseHex(text);
  if (!c) throw Misuse(c.error().Message());
  return *c;
}

// Scales the present alpha and keeps the token, so it works on a pair without a new registry
// entry.
Color Color::Alpha(float f) const {
  Color c = *this;
  c.A = internal::alphaByte(A / 255.0f * f);
  return c;
}

Color Color::Mix(const Color& o, float t) const {
  const float u = clampWeight(t);
  if (auto cs = internal::sides(*this), os = internal::sides(o); cs.ok || os.ok) {
    return LightDark(cs.light.Mix(os.light, u), cs.dark.Mix(os.dark, u));
  }
  if (!IsWide() && !o.IsWide()) {
    // Both terms in double: a byte times the float weight would be rounded to
    // float first, and a channel that lies at a half could round the wrong way.
    const double w = u;
    auto ch = [w](uint8_t a, uint8_t b) { return toByte(a * (1 - w) + b * w); };
    return plain(ch(R, o.R), ch(G, o.G), ch(B, o.B), ch(A, o.A));
  }
  return mixWide(*this, o, u);
}

Color Color::Over(const Color& below) const {
  if (auto cs = internal::sides(*this), bs = internal::sides(below); cs.ok || bs.ok) {
    return LightDark(cs.light.Over(bs.light), cs.dark.Over(bs.dark));
  }
  const float ac = A / 255.0f;
  const float ab = below.A / 255.0f * (1 - ac);
  const float a = ac + ab;
  if (a <= 0) return plain(0, 0, 0, 0);
  // The weight is the share of the lower colour in the total coverage. Alpha 128 over an opaque
  // colour gives ab of about 0.498 and a of 1. Mix blends alpha linearly, which is wrong for
  // stacking, so the next line replaces it.
  Color c = Mix(below, ab / a);
  c.A = a >= 1 ? 255 : toByte(a * 255.0);
  return c;
}

Color Color::MixOklab(const Color& o, float t) const {
  const float u = clampWeight(t);
  if (auto cs = internal::sides(*this), os = internal::sides(o); cs.ok || os.ok) {
    return LightDark(cs.light.MixOklab(os.light, u), cs.dark.MixOklab(os.dark, u));
  }
  // The premultiplied alpha in byte units, summed in double as Mix sums it, so
  // an alpha that lies at a half rounds the same way in both mixes.
  const double w = u;
  const double a = A * (1 - w) + o.A * w;
  if (a <= 0) return plain(0, 0, 0, 0);
  // Weighting by alpha keeps a transparent colour from tinting the result: opaque mixed half way
  // with alpha 0 gives a = 127.5 and weight 0, so the colour stays and alpha becomes 128. Mix, in
  // contrast, blends the channels without regard to alpha.
  Color c = mixLab(w * o.A / a, *this, o);
  c.A = a >= 255 ? 255 : toByte(a);
  return c;
}

Color LightDark(const Color& light, const Color& dark) {
  // Equal sides need no token and take up no entry.
  if (light == dark) return light;
  std::array<unsigned char, 24> key;
  std::memcpy(key.data(), &light, 12);
  std::memcpy(key.data() + 12, &dark, 12);
  Registry& reg = registry();
  std::lock_guard lock(reg.mu);
  if (auto it = reg.tokens.find(key); it != reg.tokens.end()) return tokenColor(it->second);
  // Relaxed is enough here because count changes only under the lock held.
  const uint32_t n = reg.count.load(std::memory_order_relaxed);
  // With the table full the light colour is used in both themes; pairs registered earlier are
  // still found above.
  if (n >= kRegistrySize) return light;
  reg.entries[n] = {light, dark};
  const auto token = static_cast<uint8_t>(n + 32);
  reg.tokens.emplace(key, token);
  // Must follow the write to the entry: the release store pairs with the acquire loads in sides
  // and Pair, so a reader that sees the new count also sees the pair.
  reg.count.store(n + 1, std::memory_order_release);
  return tokenColor(token);
}

Color fromWide(float r, float g, float b) {
  if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) return plain(0, 0, 0, 255);
  // Quantise in double and clamp before converting: huge inputs stay defined.
  auto quantise = [](float x) {
    const double q = std::round(static_cast<double>(x) * kWideUnit);
    return static_cast<int16_t>(q < -32767 ? -32767 : q > 32767 ? 32767 : q);
  };
  // The range test below uses the quantised values, so it judges exactly what would be stored.
  const int16_t q[3] = {quantise(r), quantise(g), quantise(b)};
  double v[3];
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    v[i] = q[i] / kWideUnit;
    // Overshoot up to 1/512, about half a byte step, counts as rounding noise and is clamped.
    // 1.001 becomes 8200/8192 and ends as byte 255, while 1.01 becomes 8274/8192 and stays wide.
    if (v[i] < -1.0 / 512 || v[i] > 1 + 1.0 / 512) inside = false;
  }
  if (inside) {
    auto byte = [](double x) { return toByte((x < 0 ? 0 : x > 1 ? 1 : x) * 255); };
    return plain(byte(v[0]), byte(v[1]), byte(v[2]), 255);
  }
  const auto lab = gamut::Oklab(gamut::Decode(v[0]), gamut::Decode(v[1]), gamut::Decode(v[2]));
  const auto lch = gamut::Oklch(lab[0], lab[1], lab[2]);
  const auto mapped = gamut::Map(gamut::Space::SRGB, lch[0], lch[1], lch[2]);
  enableWide();
  // The bytes hold the colour mapped into sRGB, while wide keeps the unmapped components for later
  // mixing.
  Color c = plain(toByte(gamut::Encode(mapped[0]) * 255), toByte(gamut::Encode(mapped[1]) * 255),
                  toByte(gamut::Encode(mapped[2]) * 255), 255);
  for (int i = 0; i < 3; ++i) c.wide[i] = q[i];
  return c;
}

}  // namespace vesk::style
