/*
 * Checks message formatting and number conversion through tables of inputs and expected texts.
 * Most tests go through F, which parses a message and formats it in one step, while ToNumber calls
 * toNumber directly. The tables pin down edge cases such as offsets past 64 bits, floats that are
 * not finite, very wide fraction styles and pseudo locales. Expected texts depend on the locale
 * data, down to the kind of space between digit groups.
 */
#include <limits>

#include <gtest/gtest.h>

#include "framework/i18n/message.h"

namespace vesk::i18n {
namespace {

// A message that does not parse records a failure and yields "", so the remaining cases of a table
// still run.
std::string F(std::string_view msg, const Args& args, std::string_view locale = "en", std::string_view lang = "en") {
  auto m = parseMessage(msg);
  EXPECT_TRUE(m.has_value()) << msg;
  return m ? m->format(locale, lang, args) : "";
}

// A minimal Textual, to show that a placeholder takes its text from String().
class Name : public Textual {
 public:
  std::string String() const override { return "Ada"; }
};

// Covers each kind of placeholder with ordinary and borderline values. A want of "{n}" means that
// the argument was missing.
TEST(FormatMessage, Table) {
  using namespace std::chrono;
  const char* kLines = "{n, plural, one {# unmodified line} other {# unmodified lines}}";
  // With offset:1, the case =0 sees n itself while "one" and '#' see n - 1: 1 gives "0 items" and
  // 2 gives "1 item".
  const char* kOffset = "{n, plural, offset:1 =0 {none} one {# item} other {# items}}";
  struct Case { const char* msg; Args args; const char* locale; const char* want; };
  // The same number can take different cases by type: the string "1.0" keeps its visible zero and
  // is "other" in English, while the double 1.0 reads as "1" and is "one". The last row expects
  // '#' to stay literal outside a plural and directly inside a select.
  const Case kCases[] = {
      {kLines, {{"n", 1}}, "en", "1 unmodified line"},
      {kLines, {{"n", 1000}}, "en", "1,000 unmodified lines"},
      {kLines, {{"n", 1000}}, "de", "1.000 unmodified lines"},
      {kLines, {{"n", "1.0"}}, "en", "1.0 unmodified lines"},
      {kLines, {{"n", 1.0}}, "en", "1 unmodified line"},
      {kLines, {{"n", 2.5}}, "en", "2.5 unmodified lines"},
      {kLines, {{"n", "many"}}, "en", "many unmodified lines"},  // not a number: other, shown as text
      {kOffset, {{"n", 0}}, "en", "none"},
      {kOffset, {{"n", 1}}, "en", "0 items"},
      {kOffset, {{"n", 2}}, "en", "1 item"},
      {kOffset, {{"n", 3}}, "en", "2 items"},
      {kOffset, {{"n", "3.50"}}, "en", "2.50 items"},
      // The offset is taken off the digits, not off a float that would round them.
      {kOffset, {{"n", std::numeric_limits<uint64_t>::max()}}, "en", "18,446,744,073,709,551,614 items"},
      {kOffset, {{"n", std::numeric_limits<int64_t>::min()}}, "en", "-9,223,372,036,854,775,809 items"},
      {kOffset, {{"n", "12345678901234567890.5"}}, "en", "12,345,678,901,234,567,889.5 items"},
      {kOffset, {{"n", "0.1234567890123456789"}}, "en", "-0.8765432109876543211 items"},
      {kOffset, {{"n", "0.25"}}, "en", "-0.75 items"},
      {"{n, plural, offset:3 other {#}}", {{"n", "1.00"}}, "en", "-2.00"},
      {kOffset, {{"n", "-2.5"}}, "en", "-3.5 items"},
      {kOffset, {{"n", 1.5}}, "en", "0.5 items"},
      {"{n, plural, =0 {zero} other {#}}", {{"n", 0}}, "en", "zero"},
      {"{n, plural, =0 {zero} other {#}}", {{"n", "-0"}}, "en", "-0"},  // exact cases skip negatives
      {"{n, plural, =0 {zero} other {#}}", {{"n", -0.0}}, "en", "-0"},
      {"{n, plural, =1 {exactly one} one {one} other {#}}", {{"n", "1.0"}}, "en", "exactly one"},
      {"{n, plural, one {one} other {other}}", {{"n", Operands{1, 0, 0, 0, 0, 0}}}, "en", "one"},
      {"{n, plural, one {# one} many {# many} other {# other}}", {{"n", "1000000"}}, "fr", "1\u202f000\u202f000 many"},
      {"{n, plural, one {# one} few {# few} many {# many} other {# other}}", {{"n", 11}}, "ru", "11 many"},
      {"{n, selectordinal, one {#st} two {#nd} few {#rd} other {#th}}", {{"n", 23}}, "en", "23rd"},
      {"{n, selectordinal, one {#st} two {#nd} few {#rd} other {#th}}", {{"n", 12}}, "en", "12th"},
      {"{saturation, number, percent}", {{"saturation", 0.256}}, "en", "26%"},
      {"{saturation, number, percent}", {{"saturation", 0.256}}, "de", "26\u00a0%"},
      {"{n, number, integer}", {{"n", 2.5}}, "en", "2"},
      {"{n, number, ::precision-integer}", {{"n", "3.5"}}, "en", "4"},
      {"{n, number, ::group-off}", {{"n", 12345}}, "en", "12345"},
      {"{n, number, ::.00}", {{"n", 3.14159}}, "en", "3.14"},
      {"{n, number, ::.0#}", {{"n", "3"}}, "en", "3.0"},
      {"{n, number}", {{"n", "1.50"}}, "en", "1.50"},
      {"{n, number, ::currency/EUR}", {{"n", 5}}, "en", "5"},
      {"{n, number}", {{"n", "abc"}}, "en", "abc"},
      {"{n, number}", {{"n", uint8_t{200}}}, "en", "200"},
      {"{n, number}", {{"n", int64_t{-1234567}}}, "en", "-1,234,567"},
      {"{n, number}", {{"n", 1e21}}, "en", "1,000,000,000,000,000,000,000"},
      {"{n, number}", {{"n", 1e23}}, "en", "100,000,000,000,000,000,000,000"},
      {"{n, plural, one {# one} few {# few} many {# many} other {# other}}", {{"n", 1e23}}, "ru",
       "100\u00a0000\u00a0000\u00a0000\u00a0000\u00a0000\u00a0000\u00a0000 many"},
      {"{n, number}", {{"n", 0.1f}}, "en", "0.1"},
      {"{n}", {{"n", 1234.5}}, "ar-EG", "\u0661\u066c\u0662\u0663\u0664\u066b\u0665"},
      {"{b, select, true {yes} false {no} other {?}}", {{"b", true}}, "en", "yes"},
      {"{b, select, true {yes} false {no} other {?}}", {{"b", false}}, "en", "no"},
      {"{c, select, red {Red} other {{c}}}", {{"c", "mauve"}}, "en", "mauve"},
      {"{c, select, 5 {five} other {?}}", {{"c", 5}}, "en", "five"},
      {"{missing} and {n}", {{"n", 1}}, "en", "{missing} and 1"},
      {"{n, plural, other {#}}", {{"x", 1}}, "en", "{n}"},
      {"{who} {err} {t}", {{"who", std::make_shared<const Name>()}, {"err", Error("disk full")}, {"t", Value()}}, "en",
       "Ada disk full "},
      {"{d, date, short} {d, time} {d}",
       {{"d", sys_days{year{2024} / 3 / 9} + hours{12}}}, "en",
       "2024-03-09T12:00:00Z 2024-03-09T12:00:00Z 2024-03-09T12:00:00Z"},
      {"{d, date}", {{"d", "not a time"}}, "en", "not a time"},
      {"# {n, plural, other {# {k, select, other {#}}}}", {{"n", 5}, {"k", "x"}}, "en", "# 5 #"},
  };
  // The locale serves as the language too, so digits and plural rules come from the same place
  // here.
  for (const auto& c : kCases) EXPECT_EQ(F(c.msg, c.args, c.locale, c.locale), c.want) << c.msg << " @" << c.locale;
}

// A float that is not finite is no number, yet it is still shown, never dropped.
TEST(FormatMessage, NonFiniteFloatsShowTheirText) {
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case { const char* msg; Value v; const char* want; };
  // toNumber refuses these values, so styles are ignored and the plural takes "other", with '#'
  // showing the float's text. The select row matches on that same text.
  const Case kCases[] = {
      {"{n} files", std::numeric_limits<double>::quiet_NaN(), "nan files"},
      {"{n, number} files", kInf, "inf files"},
      {"{n, plural, one {# file} other {# files}}", -kInf, "-inf files"},
      {"{n, number, percent}", std::numeric_limits<float>::infinity(), "inf"},
      {"{n, select, inf {endless} other {some}}", kInf, "endless"},
  };
  for (const auto& c : kCases) EXPECT_EQ(F(c.msg, {{"n", c.v}}), c.want) << c.msg;
}

// Fraction styles as wide as a message allows each keep their own digits, also when
// formatted one after the other on the same thread.
TEST(FormatMessage, WideFractionStylesStayApart) {
  // 65536 is 2^16, the first minimum that no longer fits the 16 bits it has in the memo's scope.
  const std::string zeros(65536, '0');
  struct Case { std::string style; std::string want; };
  // Packed, both styles would get the same count bits: 65536 zeros give 65536 << 8 | 65536 << 24,
  // which is 2^24 + 2^40, and 65537 '#' give 65537 << 24, the same sum. The first style is
  // repeated to catch a formatter left behind by the second.
  const Case kCases[] = {
      {"::." + zeros, "1." + zeros},
      {"::." + std::string(65537, '#'), "1"},
      {"::." + zeros, "1." + zeros},
  };
  for (const auto& c : kCases) {
    std::string got = F("{n, number, " + c.style + "}", {{"n", 1}});
    // EXPECT_TRUE with the sizes keeps a failure from printing texts of 65 thousand characters.
    EXPECT_TRUE(got == c.want) << "a style of " << c.style.size() << " bytes gave " << got.size() << " bytes";
  }
}

// Plural categories come from the language the message was found in, numbers from the
// requested locale.
TEST(FormatMessage, LanguageChoosesCategories) {
  const char* msg = "{n, plural, one {# one} other {# other}}";
  // French counts 0 as "one" and English as "other", so swapping locale and language shows which
  // of them picks the case.
  EXPECT_EQ(F(msg, {{"n", 0}}, "fr", "en"), "0 other");
  EXPECT_EQ(F(msg, {{"n", 0}}, "en", "fr"), "0 one");
  // The point as group separator comes from the German locale, the category from English.
  EXPECT_EQ(F(msg, {{"n", 1234}}, "de", "en"), "1.234 other");
  // The region can change the category too: 0 is "other" in pt-PT but "one" in pt.
  EXPECT_EQ(F(msg, {{"n", 0}}, "pt-PT", "pt-PT"), "0 other");
  EXPECT_EQ(F(msg, {{"n", 0}}, "pt", "pt"), "0 one");
}

// The language stays at F's default "en", so 1234 reads "1,234" although the locale is a pseudo
// one. Arguments keep their letters, and en-XB and ar-XA, with the regions swapped, leave the text
// alone.
TEST(FormatMessage, Pseudo) {
  struct Case { const char* msg; Args args; const char* locale; const char* want; };
  const Case kCases[] = {
      {"Hello", {}, "en-XA", "[\u0124\u00e9\u013c\u013c\u00f6 one]"},
      {"Hello world", {}, "en-XA", "[\u0124\u00e9\u013c\u013c\u00f6 \u0175\u00f6\u0155\u013c\u00f0 one two]"},
      {"{name}", {{"name", "Zed"}}, "en-XA", "[Zed]"},
      {"{n} items", {{"n", 1234}}, "en-XA-u-nu-latn", "[1,234 \u00ee\u0163\u00e9\u0271\u0161 one]"},
      {"12:34!", {}, "en-XA", "[12:34! one]"},
      {"Select All", {}, "ar-XB",
       "\u200f\u202eSelect\u202c\u200f \u200f\u202eAll\u202c\u200f"},
      {" a ", {}, "ar-XB", " \u200f\u202ea\u202c\u200f "},
      {"{n} x", {{"n", 5}}, "ar-XB", "\u200f5\u200f \u200f\u202ex\u202c\u200f"},
      {"Hello", {}, "en-XB", "Hello"},
      {"Hello", {}, "ar-XA", "Hello"},
  };
  for (const auto& c : kCases) EXPECT_EQ(F(c.msg, c.args, c.locale), c.want) << c.msg << " @" << c.locale;
}

TEST(ToNumber, Table) {
  struct Case { Value v; const char* text; bool exact; };
  // The float nearest to 123456789 is 123456792, and 1.2345679e+08 is the shortest text that reads
  // back to it, hence "123456790". The Operands row with V = 3 and F = 50 checks that the lost
  // leading zero returns.
  const Case kCases[] = {
      {int8_t{-5}, "-5", false}, {uint64_t{18446744073709551615ULL}, "18446744073709551615", false},
      {0.1, "0.1", false},       {1e20, "100000000000000000000", false},
      // The digits that identify the float, not those of its binary value.
      {1e23, "100000000000000000000000", false}, {-2.5e-7, "-0.00000025", false},
      {3e10f, "30000000000", false}, {123456789.0f, "123456790", false},
      {-0.0, "-0", false},       {1234.5, "1234.5", false},
      {" 12.50 ", "12.50", true}, {Operands{12, 3, 1, 50, 5, 0}, "12.050", true},
      {Operands{1000000000000000007ULL, 0, 0, 0, 0, 0}, "7", true},
  };
  for (const auto& c : kCases) {
    auto n = toNumber(c.v);
    // Asserted, not just expected, because the next lines read through the result.
    ASSERT_TRUE(n.has_value()) << c.text;
    EXPECT_EQ(n->text, c.text);
    EXPECT_EQ(n->exact, c.exact) << c.text;
  }
  // Strings must match the decimal form in full, so signs other than minus, exponents and
  // half-written fractions are refused. A boolean and the empty value are no numbers either.
  for (const Value& bad : {Value("+5"), Value("1e3"), Value(".5"), Value("5."), Value("1 2"), Value(true), Value(),
                           Value(std::numeric_limits<double>::quiet_NaN()),
                           Value(std::numeric_limits<double>::infinity())}) {
    auto n = toNumber(bad);
    // The error may be read only once the result is known to have failed.
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().Message(), "i18n: not a number");
  }
}

}  // namespace
}  // namespace vesk::i18n
