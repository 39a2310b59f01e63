/*
 * Checks the plain data side of layout requests without building a System: decoding span bytes,
 * laying a span over a base style, hashing and comparing requests, and turning UTF-8 into runes.
 * The span decoding tests assemble their input with spanWriter, either a whole span at a time or
 * field by field where a test needs bytes cut short, malformed or chosen by hand. Expected values
 * are written out as literals or taken from fullSpan, which two of the tests share. No test leaves
 * state behind, so they can run in any order.
 */
#include "framework/internal/text/layout.h"

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "framework/internal/text/text_testing.h"

namespace vesk::text {
namespace {

// Gives every field of Span a value other than its default, so a field lost in encoding or
// decoding shows up as a mismatch. A field added to Span needs a value here and a check in the
// round trip to be covered. The fractions used are exact in binary, which lets the tests compare
// floats with plain equality.
Span fullSpan() {
  Span s;
  s.End = 5;
  s.Family = "Noto Sans";
  s.Size = 18;
  s.Weight = 700;
  s.Upright = true;
  s.Italic = true;
  s.SpacingSet = true;
  s.BaselineShift = 2;
  s.PaddingX = 3;
  s.PaddingStart = 4;
  s.Slice = true;
  s.OpenStart = true;
  s.OpenEnd = true;
  s.MarginLeft = 5;
  s.MarginRight = 6;
  s.MarginLogical = true;
  s.LetterSpacing = 1.5;
  s.Features = "liga=0";
  s.ObjectWidth = 10;
  s.ObjectHeight = 8;
  s.ObjectDescent = 2;
  s.Lang = "de";
  return s;
}

TEST(DecodeSpans, RoundTripsEveryField) {
  Span plain;
  // Following a span with everything set, an almost empty one shows that nothing carries over from
  // the span before and that the first span used up exactly its own bytes.
  plain.End = 9;
  const std::string bytes = spanWriter().span(fullSpan()).span(plain).bytes();
  const auto got = DecodeSpans(bytes);
  ASSERT_EQ(got.size(), 2u);
  const Span& a = got[0];
  const Span want = fullSpan();
  EXPECT_EQ(a.End, want.End);
  EXPECT_EQ(a.Family, want.Family);
  EXPECT_EQ(a.Size, want.Size);
  EXPECT_EQ(a.Weight, 700);
  EXPECT_TRUE(a.Upright && a.Italic && a.SpacingSet && a.Slice && a.OpenStart && a.OpenEnd &&
              a.MarginLogical);
  EXPECT_EQ(a.BaselineShift, 2);
  EXPECT_EQ(a.PaddingX, 3);
  EXPECT_EQ(a.PaddingStart, 4);
  EXPECT_EQ(a.MarginLeft, 5);
  EXPECT_EQ(a.MarginRight, 6);
  EXPECT_EQ(a.LetterSpacing, 1.5);
  EXPECT_EQ(a.Features, "liga=0");
  EXPECT_EQ(a.ObjectWidth, 10);
  EXPECT_EQ(a.ObjectHeight, 8);
  EXPECT_EQ(a.ObjectDescent, 2);
  EXPECT_EQ(a.Lang, "de");
  EXPECT_EQ(got[1].End, 9);
  EXPECT_EQ(got[1].Lang, "");
  EXPECT_EQ(got[1].ObjectDescent, 0);
}

// A weight word holds the weight shifted left by one and Upright in bit 0.
TEST(DecodeSpans, WeightWord) {
  spanWriter w;
  // The fields go in the order end, family, size, weight word, flag word, letter spacing,
  // features, object width, object height, language. The weight word 1401 is 700 * 2 + 1, so it
  // decodes to weight 700 with Upright set.
  w.uv(3).str("").f32(0).uv(1401).uv(0).f32(0).str("").f32(0).f32(0).str("");
  const auto got = DecodeSpans(w.bytes());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Weight, 700);
  EXPECT_TRUE(got[0].Upright);
}

// Every prefix of a two-span encoding keeps exactly the spans that were
// complete before the cut.
TEST(DecodeSpans, CutAtEveryByte) {
  Span second = fullSpan();
  second.End = 12;
  spanWriter one;
  // Encoded alone only to learn where the first span ends: a cut at exactly that length already
  // keeps one span, and the count stays 1 until the last byte of the second is there.
  one.span(fullSpan());
  const std::string bytes = spanWriter().span(fullSpan()).span(second).bytes();
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    const auto got = DecodeSpans(std::string_view(bytes).substr(0, cut));
    size_t want = 0;
    if (cut >= one.bytes().size()) want = 1;
    if (cut == bytes.size()) want = 2;
    EXPECT_EQ(got.size(), want) << "cut at " << cut;
  }
}

TEST(DecodeSpans, BadVarints) {
  // The nine fields that follow the end field, all zero or empty. Since they form a valid rest of
  // a span, the end field in front decides whether a case decodes.
  const std::string tail = spanWriter().str("").f32(0).uv(0).uv(0).f32(0).str("").f32(0).f32(0)
                               .str("").bytes();
  struct Case {
    const char* name;
    std::string end_field;
    bool with_tail;
    bool ok;
  };
  // Each varint byte carries seven bits, so nine 0xff bytes fill 63 and the tenth has room for a
  // single bit: 1 completes 64 ones, while 2 would need a 65th bit and is refused.
  const Case cases[] = {
      {"ten bytes, last 1", std::string(9, '\xff') + "\x01", true, true},
      {"ten bytes, last 2", std::string(9, '\xff') + "\x02", true, false},
      {"eleven bytes", std::string(10, '\x80') + "\x00", true, false},
      {"runs past the end", "\x80", false, false},
  };
  for (const auto& c : cases) {
    const std::string bytes = c.end_field + (c.with_tail ? tail : "");
    const auto got = DecodeSpans(bytes);
    EXPECT_EQ(got.size(), c.ok ? 1u : 0u) << c.name;
  }
  // The largest uvarint is taken as decoded, without a range check.
  const auto big = DecodeSpans(std::string(9, '\xff') + "\x01" + tail);
  ASSERT_EQ(big.size(), 1u);
  // End is signed and holds these 64 one bits as -1, so it is cast back before comparing.
  EXPECT_EQ(static_cast<uint64_t>(big[0].End), std::numeric_limits<uint64_t>::max());
}

TEST(DecodeSpans, LengthsAndFloatsCutShort) {
  Span first;
  first.End = 2;
  const std::string good = spanWriter().span(first).bytes();
  const std::string cases[] = {
      spanWriter().uv(1).uv(50).bytes() + "abc",             // Family longer than the data.
      spanWriter().uv(1).str("").bytes() + "\x01\x02",        // Size cut short.
      spanWriter().uv(1).str("").f32(0).uv(0).uv(2).bytes(),  // Shift flagged, missing.
  };
  EXPECT_TRUE(DecodeSpans("").empty());
  // The good span in front shows that an error costs only the span it falls in. Its End is 2 and
  // the broken one's is 1, so the check also tells which of them was kept.
  for (const auto& bad : cases) {
    const auto got = DecodeSpans(good + bad);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].End, 2);
  }
}

// No descent bytes follow a zero object width; NaN counts as a width.
TEST(DecodeSpans, ObjectDescentPresence) {
  spanWriter w;
  // The 7 is the height and the language follows at once. Were a descent read here too, the
  // decoder would swallow the bytes of "ko" and lose its place for the next span, whose End is
  // checked for that reason.
  w.uv(1).str("").f32(0).uv(0).uv(0).f32(0).str("").f32(0).f32(7).str("ko");
  // NaN differs from 0, so the width counts as present and the 3 after the height is read as the
  // descent.
  w.uv(2).str("").f32(0).uv(0).uv(0).f32(0).str("").f32(std::nanf("")).f32(1).f32(3).str("");
  const auto got = DecodeSpans(w.bytes());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ObjectHeight, 7);
  EXPECT_EQ(got[0].Lang, "ko");
  EXPECT_EQ(got[1].End, 2);
  EXPECT_EQ(got[1].ObjectDescent, 3);
}

TEST(SpanStyle, Overrides) {
  // The base values differ from a Span's defaults, so an inherited value can be told from one
  // overwritten with zero. Italic starts out true because Upright has an effect only on a slanted
  // base.
  Style base;
  base.Family = "Base";
  base.Size = 12;
  base.Weight = 400;
  base.LetterSpacing = 2;
  base.LineHeight = 1.5;
  base.TabSize = 4;
  base.Italic = true;
  struct Case {
    const char* name;
    Span span;
    bool italic;
    float spacing;
  };
  Span upright;
  upright.Upright = true;
  Span both;
  both.Italic = true;
  both.Upright = true;
  Span zero_set;
  zero_set.SpacingSet = true;
  Span nan_spacing;
  nan_spacing.LetterSpacing = std::nanf("");
  // A spacing of 0 by itself means unset and keeps the base's 2; SpacingSet is what makes the 0
  // count.
  const Case cases[] = {
      {"neither keeps the slant", Span{}, true, 2},
      {"upright", upright, false, 2},
      {"italic wins over upright", both, true, 2},
      {"zero spacing with SpacingSet", zero_set, true, 0},
  };
  for (const auto& c : cases) {
    const Style s = c.span.style(base);
    EXPECT_EQ(s.Italic, c.italic) << c.name;
    EXPECT_EQ(s.LetterSpacing, c.spacing) << c.name;
    EXPECT_EQ(s.Family, "Base") << c.name;
    EXPECT_EQ(s.LineHeight, 1.5) << c.name;
    EXPECT_EQ(s.TabSize, 4) << c.name;
  }
  // Kept out of the table because NaN fails every equality check. It replaces the base's 2
  // although SpacingSet is false, since it is not equal to 0.
  EXPECT_TRUE(std::isnan(nan_spacing.style(base).LetterSpacing));
  Span over;
  over.Family = "Over";
  over.Size = 20;
  over.Weight = 700;
  over.Features = "smcp";
  over.Lang = "fr";
  const Style s = over.style(base);
  EXPECT_EQ(s.Family, "Over");
  EXPECT_EQ(s.Size, 20);
  EXPECT_EQ(s.Weight, 700);
  EXPECT_EQ(s.Features, "smcp");
  EXPECT_EQ(s.Lang, "fr");
}

TEST(HashParams, KnownValueAndFields) {
  // The string step alone, worked by hand: len 1 gives x ^ 0x9E37..., then one byte.
  const uint64_t x = 0xcbf29ce484222325ULL ^ 0x9E3779B97F4A7C15ULL;
  EXPECT_EQ(hashStr(0xcbf29ce484222325ULL, "a"), (x ^ 'a') * 0x100000001b3ULL);
  // With length 0 and no bytes to mix in, the seed comes back unchanged.
  EXPECT_EQ(hashStr(7, ""), 7u);

  Params p;
  p.Text = "hello";
  Params exact = p;
  exact.Style.ExactLineHeight = true;
  // The same hash for two unequal requests: a lookup by hash has to compare the Params as well
  // before it takes a match.
  EXPECT_EQ(hashParams(p), hashParams(exact));
  EXPECT_FALSE(p == exact);

  Params neg = p, pos = p;
  neg.Width = -0.0f;
  pos.Width = 0.0f;
  // The two zeros compare equal but differ in their sign bit, so hashing the raw bits would give
  // equal requests different hashes.
  EXPECT_EQ(hashParams(neg), hashParams(pos));
  EXPECT_TRUE(neg == pos);

  Params nan = p;
  nan.Width = std::nanf("");
  EXPECT_FALSE(nan == nan);

  // Every hashed field moves the hash.
  std::vector<Params> variants(14, p);
  // Each variant changes one field of p, and the index printed on failure tells which. Another
  // variant also needs the vector's count of 14 raised.
  variants[0].Text = "hellp";
  variants[1].Style.Size = 3;
  variants[2].Width = 9;
  variants[3].MaxLines = 2;
  variants[4].Style.Weight = 700;
  variants[5].Align = kAlignEnd;
  variants[6].KeepSpaces = true;
  variants[7].BreakAll = true;
  variants[8].Style.LineHeight = 1.2f;
  variants[9].Indent = 3;
  variants[10].Style.Family = "x";
  variants[11].Ellipsis = "..";
  variants[12].Spans = "\x01";
  variants[13].After = " more";
  for (size_t i = 0; i < variants.size(); ++i)
    EXPECT_NE(hashParams(variants[i]), hashParams(p)) << i;
}

// Step 5 of the hash is skipped when its four floats are all zero, so two
// requests differing only there in sign of zero hash alike.
TEST(HashParams, ZeroSpacingFieldsSkipTheirStep) {
  Params p;
  p.Text = "x";
  Params q = p;
  // -0 compares equal to 0, so the step is still skipped and the sign bit never reaches the hash;
  // the NaN below is not equal to 0 and makes the step run.
  q.Style.TabSize = -0.0f;
  EXPECT_EQ(hashParams(p), hashParams(q));
  q.Style.TabSize = std::nanf("");
  EXPECT_NE(hashParams(p), hashParams(q));
}

TEST(DecodeRunes, InvalidBytes) {
  struct Case {
    std::string in;
    std::vector<int32_t> want;
  };
  // Bad input yields one U+FFFD per byte, not per sequence: the three surrogate bytes give three
  // and the two bytes of a cut sequence give two. The explicit length 3 keeps the zero byte inside
  // its string.
  const Case cases[] = {
      {"", {}},
      {"a\xc3\xa9", {'a', 0xE9}},
      {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // An encoded surrogate.
      {std::string("a\0b", 3), {'a', 0, 'b'}},
      {"\xe2\x80", {0xFFFD, 0xFFFD}},  // Cut short.
      {"\xf0\x9f\x98\x80", {0x1F600}},
      {"\xff", {0xFFFD}},
  };
  // Reused for all cases, so runes left from an earlier one would show if DecodeRunes did not
  // clear it first.
  std::vector<int32_t> out;
  for (const auto& c : cases) {
    DecodeRunes(c.in, out);
    EXPECT_EQ(out, c.want) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace vesk::text
