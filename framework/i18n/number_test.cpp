/*
 * Checks locale number formatting from end to end and the decimal-string and pattern helpers on
 * their own. Table-driven cases go through the cached factory and compare whole output strings, so
 * locale data, rounding, grouping and sign choice are tested together. The last tests cover the
 * cache itself: shared identity, refilling after overflow and use from several threads. The cache
 * is process-wide, so entries left by earlier tests may still be present.
 */
#include "framework/i18n/number.h"

#include <gtest/gtest.h>

#include <thread>

namespace vesk::i18n {
namespace {

std::string Fmt(const char* locale, const char* text, NumberOptions o = {}) {
  return NewNumberFormatter(locale, o)->formatDecimal(text);
}

TEST(FormatDecimal, Defaults) {
  struct Case { const char* locale; const char* in; const char* want; };
  // For es and pl, 1234 stays whole and 12345 is grouped, because their minimum grouping asks for
  // two digits before the first separator. 0.0001 rounds to three zeros, which are stripped along
  // with the separator, while -0.0001 keeps its sign under the default display.
  constexpr Case kCases[] = {
      {"en", "1234567.891", "1,234,567.891"},
      {"en", "1234.5678", "1,234.568"},
      {"en", "0.0001", "0"},
      {"en", "-0.0001", "-0"},
      {"en", "+12", "12"},
      {"en", "007", "7"},
      {"en", "999", "999"},
      {"en", "1000", "1,000"},
      {"es", "1234", "1234"},
      {"es", "12345", "12.345"},
      {"pl", "1234", "1234"},
      {"pl", "12345", "12\u00a0345"},
      {"hi", "1234567", "12,34,567"},
      {"en-IN", "123456789", "12,34,56,789"},
      {"de", "1234567.5", "1.234.567,5"},
      {"de-AT", "1234567.5", "1\u00a0234\u00a0567,5"},
      {"fr", "1234567.5", "1\u202f234\u202f567,5"},
      {"de-CH", "1234567.5", "1'234'567.5"},  // CLDR 48 uses the ASCII apostrophe
      {"ar-EG", "1234.5", "\u0661\u066c\u0662\u0663\u0664\u066b\u0665"},
      {"ar-EG-u-nu-latn", "1234.5", "1,234.5"},
      {"fa", "12.5", "\u06f1\u06f2\u066b\u06f5"},
      {"ar-MA", "1234.5", "1.234,5"},          // a latin-digit child of ar
      {"ar-MA-u-nu-latn", "1234.5", "1.234,5"},
      {"de-AT-x-foo", "1234.5", "1\u00a0234,5"},  // falls back along the chain
      {"zz-not-a-locale!", "1234.5", "1,234.5"},   // unparsable: en
      {"en-XA", "1234.5", "1,234.5"},
      {"ar-XB", "1234.5", "1,234.5"},
      {"zh-TW", "1234.5", "1,234.5"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Fmt(c.locale, c.in), c.want) << c.locale << " " << c.in;
}

TEST(FormatDecimal, Options) {
  struct Case { const char* locale; const char* in; NumberOptions o; const char* want; };
  // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. 2.51 is past the tie and gives
  // 3, while 2.50 is still a tie.
  NumberOptions half_even_int;
  half_even_int.Integer = true;
  half_even_int.HalfEven = true;
  NumberOptions half_up_int;
  half_up_int.Integer = true;
  // Rounding carries into the integer before grouping, so 999.9999 becomes 1000 and then 1,000.
  NumberOptions three;
  three.MaxFractionDigits = 3;
  // The shift by two places comes first: 0.125 becomes 12.5, a tie that half-even settles at 12.
  NumberOptions percent;
  percent.Percent = true;
  percent.HalfEven = true;
  // The minimum overrides the smaller maximum, so 1.5 is padded to 1.50.
  NumberOptions min2max1;
  min2max1.MinFractionDigits = 2;
  min2max1.MaxFractionDigits = 1;
  NumberOptions nogroup;
  nogroup.NoGrouping = true;
  NumberOptions minint;
  minint.MinIntegerDigits = 3;
  // The plus is the locale's own symbol, so the ar-EG case expects the mark U+061C in front of it.
  NumberOptions always;
  always.SignDisplay = SignDisplay::kAlways;
  NumberOptions except_zero;
  except_zero.SignDisplay = SignDisplay::kExceptZero;
  // Differs from the default display on a negative that rounds to zero: -0.0001 prints 0 here and
  // -0 by default.
  NumberOptions negative;
  negative.SignDisplay = SignDisplay::kNegative;
  NumberOptions never;
  never.SignDisplay = SignDisplay::kNever;
  // A negative minimum is raised to 0, and the unset maximum falls back to the pattern's.
  NumberOptions negfrac;
  negfrac.MinFractionDigits = -3;
  const Case kCases[] = {
      {"en", "2.5", half_even_int, "2"},
      {"en", "3.5", half_even_int, "4"},
      {"en", "2.51", half_even_int, "3"},
      {"en", "2.50", half_even_int, "2"},
      {"en", "2.5", half_up_int, "3"},
      {"en", "9.9996", three, "10"},
      {"en", "999.9999", three, "1,000"},
      {"en", "0.256", percent, "26%"},
      {"en", "0.125", percent, "12%"},
      {"de", "0.256", percent, "26\u00a0%"},
      {"en", "1.5", min2max1, "1.50"},
      {"en", "1234567", nogroup, "1234567"},
      {"en", "5", minint, "005"},
      {"en", "5", always, "+5"},
      {"en", "-5", always, "-5"},
      {"en", "0", except_zero, "0"},
      {"en", "5", except_zero, "+5"},
      {"en", "-0.0001", negative, "0"},
      {"en", "-5", negative, "-5"},
      {"en", "-5", never, "5"},
      {"en", "1.25", negfrac, "1.25"},
      {"ar-EG", "5", always, "\u061c+\u0665"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Fmt(c.locale, c.in, c.o), c.want) << c.locale << " " << c.in;
}

TEST(DecimalHelpers, SplitShiftRound) {
  auto s = splitDecimal("-00012.340");
  EXPECT_TRUE(s.negative);
  EXPECT_EQ(s.integer, "12");
  EXPECT_EQ(s.fraction, "340");
  // An empty integer part becomes "0", so later steps can rely on at least one integer digit.
  s = splitDecimal("+.5");
  EXPECT_EQ(s.integer, "0");
  EXPECT_EQ(s.fraction, "5");

  struct Shift { const char* i; const char* f; int64_t n; const char* wi; const char* wf; };
  // The cases cover a fraction longer than the shift, one that runs out, an empty one, and a
  // result of zeros only, which collapses to a single "0".
  constexpr Shift kShifts[] = {
      {"0", "256", 2, "25", "6"}, {"0", "5", 2, "50", ""}, {"12", "", 3, "12000", ""}, {"0", "001", 2, "0", "1"},
  };
  for (const auto& c : kShifts) {
    std::string i = c.i, f = c.f;
    shiftLeft(i, f, c.n);
    EXPECT_EQ(i, c.wi) << c.i << "." << c.f;
    EXPECT_EQ(f, c.wf) << c.i << "." << c.f;
  }

  struct Round { const char* i; const char* f; int64_t kept; bool even; const char* wi; const char* wf; };
  // Covers a carry that adds a digit (99.5 to 100), a tie decided by the integer's last digit (0.5
  // to 0), digits after the 5 that break a tie (1.251 to 1.3), and a short fraction that is not
  // padded.
  constexpr Round kRounds[] = {
      {"9", "9996", 3, false, "10", "000"}, {"1", "25", 1, true, "1", "2"}, {"1", "35", 1, true, "1", "4"},
      {"1", "251", 1, true, "1", "3"},      {"1", "25", 1, false, "1", "3"}, {"1", "24", 1, false, "1", "2"},
      {"1", "2", 3, false, "1", "2"},       {"99", "5", 0, false, "100", ""}, {"0", "5", 0, true, "0", ""},
  };
  for (const auto& c : kRounds) {
    // The helpers edit their arguments in place, so each case works on copies.
    std::string i = c.i, f = c.f;
    roundDigits(i, f, c.kept, c.even);
    EXPECT_EQ(i, c.wi) << c.i << "." << c.f << " " << c.kept;
    EXPECT_EQ(f, c.wf) << c.i << "." << c.f << " " << c.kept;
  }
}

TEST(ParseNumberPattern, Table) {
  // Only the three symbols that can be substituted into affixes are set, and the expected prefixes
  // and suffixes contain exactly these.
  NumberSystem sys;
  sys.minus.assign(1, '-');
  sys.plus.assign(1, '+');
  sys.percentSign.assign(1, '%');
  struct Case { const char* in; int64_t primary, secondary, min_int, min_frac, max_frac; const char* prefix, *suffix, *neg_prefix; };
  // Quoted text stays in the prefix, even a #, and also follows the minus sign in the derived
  // negative prefix. The explicit "(0.00)" subpattern replaces that derived prefix with "(".
  constexpr Case kCases[] = {
      {"#,##0.###", 3, 3, 1, 0, 3, "", "", "-"},
      {"#,##,##0.###", 3, 2, 1, 0, 3, "", "", "-"},
      {"#,##0%", 3, 3, 1, 0, 0, "", "%", "-"},
      {"0.00;(0.00)", 0, 0, 1, 2, 2, "", "", "("},
      {"'#'#0", 0, 0, 1, 0, 0, "#", "", "-#"},
      {"'it''s' 0", 0, 0, 1, 0, 0, "it's ", "", "-it's "},
  };
  for (const auto& c : kCases) {
    NumberPattern p = parseNumberPattern(c.in, sys);
    EXPECT_EQ(p.primary, c.primary) << c.in;
    EXPECT_EQ(p.secondary, c.secondary) << c.in;
    EXPECT_EQ(p.minInt, c.min_int) << c.in;
    EXPECT_EQ(p.minFrac, c.min_frac) << c.in;
    EXPECT_EQ(p.maxFrac, c.max_frac) << c.in;
    EXPECT_EQ(p.prefix, c.prefix) << c.in;
    EXPECT_EQ(p.suffix, c.suffix) << c.in;
    EXPECT_EQ(p.negPrefix, c.neg_prefix) << c.in;
  }
}

TEST(NewNumberFormatter, CachedAndShared) {
  NumberOptions o;
  o.HalfEven = true;
  // Both temporaries live until the end of the statement, so equal addresses mean one shared
  // object and not reused memory.
  EXPECT_EQ(NewNumberFormatter("en-GB", o).get(), NewNumberFormatter("en-GB", o).get());
  o.NoGrouping = true;
  EXPECT_NE(NewNumberFormatter("en-GB", o).get(), NewNumberFormatter("en-GB", {}).get());
  // Many distinct locale strings: the cache is emptied and refilled rather than grown.
  for (int i = 0; i < 600; ++i) NewNumberFormatter("en-x-n" + std::to_string(i), o);
  // The 600 insertions pass the 512-entry limit after this key was added, so its entry has been
  // cleared and is rebuilt here. The output stays ungrouped because the options still set
  // NoGrouping.
  EXPECT_EQ(NewNumberFormatter("en-x-n1", o)->formatDecimal("1234"), "1234");
}

TEST(NewNumberFormatter, ConcurrentUse) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // Each thread starts at a different offset in the list, so different locales are looked up
      // at the same time and first use of the cache and locale data can overlap.
      const char* locales[] = {"en", "de", "ar-EG", "hi", "fr", "ar-EG-u-nu-latn"};
      for (int i = 0; i < 300; ++i) {
        auto f = NewNumberFormatter(locales[(i + t) % 6], {});
        EXPECT_FALSE(f->formatDecimal("1234.5").empty());
      }
    });
  // Each thread must be joined before the vector is destroyed, since destroying a joinable
  // std::thread ends the program.
  for (auto& th : threads) th.join();
}

}  // namespace
}  // namespace vesk::i18n
