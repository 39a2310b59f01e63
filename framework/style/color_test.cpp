/*
 * Pins colour arithmetic to exact bytes: hex parsing, alpha rounding, the two mixes, compositing,
 * light/dark pairs and wide colours. Expected values are written out by hand, except the fallback
 * of a wide colour, which is worked out again with the gamut functions. The pair registry is
 * shared by the whole process and nothing here empties it. The concurrent test adds 40 pairs and
 * the Registry test then fills what is left, so a test that needs a new pair has to run before
 * that one.
 */
#include "framework/style/color.h"

#include <cmath>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/misuse.h"
#include "framework/internal/gamut/gamut.h"

namespace vesk::style {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Sets the bytes directly instead of going through RGBA, so an expected value does not depend on
// the float rounding under test. The set flag is raised by hand because a default Color means no
// colour; token and wide stay zero, which makes it a plain colour.
Color rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  Color c;
  c.R = r;
  c.G = g;
  c.B = b;
  c.A = a;
  c.set = true;
  return c;
}

::testing::AssertionResult sameBytes(const Color& got, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Token, set flag and extended components are not compared, so callers check those on their own.
  if (got.R == r && got.G == g && got.B == b && got.A == a) return ::testing::AssertionSuccess();
  // The int casts make the bytes print as numbers; a uint8_t would be streamed as a character.
  return ::testing::AssertionFailure() << "got (" << int(got.R) << "," << int(got.G) << ","
                                       << int(got.B) << "," << int(got.A) << ")";
}

TEST(ParseHex, Table) {
  struct Case {
    const char* in;
    bool ok;
    uint8_t r = 0, g = 0, b = 0, a = 0;
  };
  // Short forms double each digit, so a becomes 0xAA = 170, and missing alpha digits mean 255.
  // "##abc" and "#ab c" both have four characters after the first #, a valid length, so they must
  // fail on the characters themselves.
  const Case cases[] = {
      {"#abc", true, 170, 187, 204, 255},
      {"  ff000080 ", true, 255, 0, 0, 128},
      {"#1234", true, 0x11, 0x22, 0x33, 0x44},
      {"#A0b1C2", true, 0xA0, 0xB1, 0xC2, 255},
      {"\t#00000000\n", true, 0, 0, 0, 0},
      {"#12345", false},
      {"", false},
      {"#", false},
      {"##abc", false},
      {"#12345678a", false},
      {"12345678a", false},
      {"#ab c", false},
      {"#gggggg", false},
      {"#+1234", false},
  };
  for (const auto& c : cases) {
    auto got = ParseHex(c.in);
    // ASSERT rather than EXPECT: the code below dereferences the result, which is undefined when
    // it holds an error.
    ASSERT_EQ(got.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_TRUE(sameBytes(*got, c.r, c.g, c.b, c.a)) << c.in;
      EXPECT_TRUE(got->IsSet());
      EXPECT_EQ(got->Token(), 0);
    }
  }
}

TEST(ParseHex, ErrorQuotesTheTextAsGiven) {
  auto got = ParseHex(" #12\"x ");
  ASSERT_FALSE(got.has_value());
  // The raw string holds a real backslash: the message keeps the outer spaces and escapes the
  // inner quote.
  EXPECT_EQ(got.error().Message(), R"(style: invalid color " #12\"x ")");
  try {
    Hex("nope");
    FAIL() << "Hex accepted bad text";
  } catch (const Misuse& e) {
    EXPECT_STREQ(e.what(), R"(style: invalid color "nope")");
  }
}

TEST(Color, AlphaBytes) {
  struct Case {
    float a;
    uint8_t want;
  };
  // 0.5 × 255 = 127.5 rounds up to 128. The infinities clamp just as 2 and -1 do.
  const Case cases[] = {{0.5f, 128}, {-1, 0}, {2, 255}, {0, 0}, {1, 255}, {kNaN, 0}, {kInf, 255},
                        {-kInf, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(RGBA(1, 2, 3, c.a).A, c.want) << c.a;
    EXPECT_EQ(rgb(1, 2, 3, 255).Alpha(c.a).A, c.want) << c.a;
  }
  // Starting from 200 shows that Alpha scales the old alpha; the rows above start at 255, where
  // scaling and replacing look the same.
  EXPECT_EQ(rgb(0, 0, 0, 200).Alpha(0.5f).A, 100);
}

TEST(Color, MixTable) {
  const Color a = rgb(10, 20, 30, 255), b = rgb(20, 41, 30, 0);
  struct Case {
    const char* name;
    float t;
    Color want;
  };
  // Half way, green is (20 + 41) / 2 = 30.5, so 31, and alpha 127.5 gives 128. The other colour is
  // fully transparent, yet its channels count in full: Mix works on straight alpha, unlike
  // MixOklab.
  const Case cases[] = {
      {"beyond 1 is the other", 2, b},
      {"below 0 is the receiver", -1, a},
      {"NaN weight leaves the receiver", kNaN, a},
      {"half way rounds the average up", 0.5f, rgb(15, 31, 30, 128)},
  };
  for (const auto& c : cases) EXPECT_EQ(a.Mix(b, c.t), c.want) << c.name;

  // Channels whose mix lies exactly at a half round up, in every channel and on
  // the wide path's alpha too: 110 × 0.99 + 60 × 0.01 = 109.5.
  struct Half {
    uint8_t from, to;
    float t;
    uint8_t want;
  };
  // Each pair is 50 apart, so a weight of 0.01 moves the value by one half: 77 becomes 76.5 and
  // 194 becomes 193.5. Arithmetic in another order or precision can land just below the half and
  // come out one lower.
  const Half halves[] = {{110, 60, 0.01f, 110}, {77, 27, 0.01f, 77}, {194, 144, 0.01f, 194}};
  const Color wide = fromWide(1.5f, 0, 0);
  for (const auto& h : halves) {
    EXPECT_EQ(rgb(h.from, 0, 0).Mix(rgb(h.to, 0, 0), h.t).R, h.want) << int(h.from);
    EXPECT_EQ(rgb(0, h.from, 0).Mix(rgb(0, h.to, 0), h.t).G, h.want) << int(h.from);
    EXPECT_EQ(rgb(0, 0, 0, h.from).Mix(rgb(0, 0, 0, h.to), h.t).A, h.want) << int(h.from);
    Color w = wide;
    w.A = h.from;
    EXPECT_EQ(w.Mix(rgb(0, 0, 0, h.to), h.t).A, h.want) << int(h.from);
  }
}

// In the last case red keeps 128/255 of its 255, giving 128, and blue keeps the other 127/255,
// giving 127.
TEST(Color, Over) {
  // Returning to straight alpha divides by the composite alpha, which is 0 here, so this case has
  // to be settled without that division.
  const Color clear = rgb(0, 0, 0, 0);
  EXPECT_EQ(clear.Over(clear), clear);
  EXPECT_EQ(rgb(200, 0, 0).Over(rgb(0, 0, 200, 10)), rgb(200, 0, 0));
  // Half red over opaque blue: half way, opaque.
  EXPECT_EQ(rgb(255, 0, 0, 128).Over(rgb(0, 0, 255)), rgb(128, 0, 127));
}

TEST(Color, MixOklab) {
  const Color black = rgb(0, 0, 0), white = rgb(255, 255, 255);
  EXPECT_EQ(black.MixOklab(white, 0), black);
  EXPECT_EQ(black.MixOklab(white, 1), white);
  EXPECT_EQ(black.MixOklab(white, kNaN), black);
  // Oklab's L = 0.5 is linear 0.125, darker than the sRGB average.
  const Color mid = black.MixOklab(white, 0.5f);
  // Oklab cubes its values: 0.5³ = 0.125 encodes to about 0.3886, and × 255 that is 99.1. Mix
  // would give 128.
  EXPECT_EQ(mid.R, 99);
  EXPECT_EQ(mid.R, mid.G);
  // Premultiplied: mixing with transparent keeps the colour, halves the alpha.
  const Color half = rgb(200, 10, 10).MixOklab(rgb(0, 0, 0, 0), 0.5f);
  EXPECT_TRUE(sameBytes(half, 200, 10, 10, 128));
  // With a total alpha of 0 no colour can be recovered, so the channels become 0 rather than an
  // average of 0 and 1.
  EXPECT_EQ(rgb(0, 0, 0, 0).MixOklab(rgb(1, 1, 1, 0), 0.5f), rgb(0, 0, 0, 0));

  // The alpha interpolates as Mix's does, and a half rounds up the same way:
  // 129 × 0.99 + 79 × 0.01 = 128.5.
  struct Half {
    uint8_t from, to;
    float t;
    uint8_t want;
  };
  const Half halves[] = {{129, 79, 0.01f, 129}, {133, 83, 0.01f, 133}, {110, 60, 0.01f, 110}};
  for (const auto& h : halves) {
    // Both ends have the same colour, so alpha is the one thing that varies.
    const Color from = rgb(40, 80, 120, h.from), to = rgb(40, 80, 120, h.to);
    EXPECT_EQ(from.MixOklab(to, h.t).A, h.want) << int(h.from);
    EXPECT_EQ(from.MixOklab(to, h.t).A, from.Mix(to, h.t).A) << int(h.from);
  }
}

// Inserts race with lock-free readers: every token must read back its own pair,
// and a pair inserted twice must keep one token.
TEST(LightDark, ConcurrentInsertsKeepTheirPairs) {
  std::vector<std::thread> ts;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([t, &bad] {
      for (int i = 0; i < 10; ++i) {
        // t and i together make each pair unique, so a token that resolves to another thread's
        // pair is noticed.
        const Color light = rgb(static_cast<uint8_t>(200 + t), static_cast<uint8_t>(i), 1);
        const Color dark = rgb(static_cast<uint8_t>(10 + t), static_cast<uint8_t>(i), 2);
        const Color tok = LightDark(light, dark);
        Color l, d;
        if (!tok.Pair(&l, &d) || !(l == light) || !(d == dark)) ++bad;
        if (!(LightDark(light, dark) == tok)) ++bad;
      }
    });
  }
  for (auto& th : ts) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(LightDark, Registry) {
  const Color light = rgb(250, 250, 250), dark = rgb(20, 20, 20);
  EXPECT_EQ(LightDark(light, light), light);
  const Color t = LightDark(light, dark);
  EXPECT_GE(t.Token(), 32);
  EXPECT_TRUE(t.Themed());
  // A pair's token has no colour in its own bytes. Its alpha starts at 255 and is the factor later
  // applied to both sides, as the Alpha(0.5f) check below shows.
  EXPECT_TRUE(sameBytes(t, 0, 0, 0, 255));
  EXPECT_EQ(LightDark(light, dark), t);
  Color l, d;
  ASSERT_TRUE(t.Pair(&l, &d));
  EXPECT_EQ(l, light);
  EXPECT_EQ(d, dark);

  // A mix with a plain colour splits into the two sides.
  const Color m = t.Mix(rgb(0, 0, 0), 0.5f);
  // The mix is itself a registered pair and needs a free entry, so this part must come before the
  // registry is filled.
  ASSERT_TRUE(m.Pair(&l, &d));
  EXPECT_EQ(l, light.Mix(rgb(0, 0, 0), 0.5f));
  EXPECT_EQ(d, dark.Mix(rgb(0, 0, 0), 0.5f));
  // The token's alpha scales the sides.
  const auto s = internal::sides(t.Alpha(0.5f));
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.light.A, 128);

  // Theme roles are themed without a registry entry; plain colours are not.
  Color role = rgb(0, 0, 0);
  role.token = 5;
  EXPECT_TRUE(role.Themed());
  EXPECT_FALSE(role.Pair(&l, &d));
  EXPECT_FALSE(rgb(1, 2, 3).Themed());

  // Fill the registry: the first pair past 224 gets its light colour back.
  uint32_t made = internal::registryCount();
  // Reads the count back after each insert, since earlier tests may have used entries. At most 224
  // rounds are needed, so the cast of i to a byte does not wrap and repeat a pair.
  for (int i = 0; made < 224; ++i, made = internal::registryCount()) {
    LightDark(rgb(static_cast<uint8_t>(i), 7, 7), rgb(static_cast<uint8_t>(i), 8, 8));
  }
  const Color extra_light = rgb(1, 2, 99);
  EXPECT_EQ(LightDark(extra_light, rgb(1, 2, 100)), extra_light);
  EXPECT_EQ(LightDark(light, dark), t) << "known pairs still resolve when full";
}

TEST(FromWide, Table) {
  struct Case {
    const char* name;
    float r, g, b;
    bool wide;
    uint8_t R = 0, G = 0, B = 0;
  };
  const Case cases[] = {
      {"grey is plain", 0.5f, 0.5f, 0.5f, false, 128, 128, 128},
      {"slightly over 1 is still plain", 1.001f, 0, 0, false, 255, 0, 0},
      {"NaN is opaque black", kNaN, 0.5f, 0.5f, false, 0, 0, 0},
      {"infinity is opaque black", 0.5f, kInf, 0.5f, false, 0, 0, 0},
      {"huge values clamp", 1e38f, -1e38f, 0.5f, true, 0, 0, 0},
      {"1.5 red is wide", 1.5f, 0, 0, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Color got = fromWide(c.r, c.g, c.b);
    EXPECT_EQ(got.A, 255) << c.name;
    EXPECT_TRUE(got.IsSet()) << c.name;
    EXPECT_EQ(got.IsWide(), c.wide) << c.name;
    // Wide rows leave their fallback bytes unchecked; the 1.5 red below compares two of them with
    // the gamut mapper.
    if (!c.wide) {
      EXPECT_TRUE(sameBytes(got, c.R, c.G, c.B, 255)) << c.name;
    }
  }
  const Color huge = fromWide(1e38f, -1e38f, 0.5f);
  // Components clamp to ±32767, about ±4.0 in these units, while 0.5 × 8192 = 4096 is stored
  // exactly.
  EXPECT_EQ(huge.wide[0], 32767);
  EXPECT_EQ(huge.wide[1], -32767);
  EXPECT_EQ(huge.wide[2], 4096);

  // A wide colour stores round(x * 8192) and the mapped fallback bytes.
  const Color red = fromWide(1.5f, 0, 0);
  EXPECT_EQ(red.wide[0], 12288);
  EXPECT_EQ(red.wide[1], 0);
  EXPECT_FLOAT_EQ(red.Wide()[0], 1.5f);
  // Repeats the expected path: linear light, Oklab, Oklch, mapping into sRGB, then encoding. Green
  // and blue skip Decode because 0 is also 0 in linear light.
  const auto lab = gamut::Oklab(gamut::Decode(1.5), 0, 0);
  const auto lch = gamut::Oklch(lab[0], lab[1], lab[2]);
  const auto m = gamut::Map(gamut::Space::SRGB, lch[0], lch[1], lch[2]);
  EXPECT_EQ(red.R, static_cast<uint8_t>(gamut::Encode(m[0]) * 255 + 0.5));
  EXPECT_EQ(red.G, static_cast<uint8_t>(gamut::Encode(m[1]) * 255 + 0.5));
}

TEST(Color, WideMixes) {
  const Color red = fromWide(1.5f, 0, 0);
  // Mixing a wide colour with itself keeps it; halfway to black halves the extended red.
  EXPECT_EQ(red.Mix(red, 0.5f), red);
  const Color half = red.Mix(rgb(0, 0, 0, 0), 0.5f);
  EXPECT_TRUE(half.IsWide() || half.R > 0);
  EXPECT_EQ(half.A, 128);
  // 0.75 lies inside sRGB, so the result may be a plain byte: 191 / 255 = 0.7490, still within the
  // tolerance. A result that stayed wide is read from its extended red instead.
  EXPECT_NEAR(half.Wide()[0] == 0 ? half.R / 255.0 : half.Wide()[0], 0.75, 1e-3);
}

}  // namespace
}  // namespace vesk::style
