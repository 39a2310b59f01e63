/*
 * Checks the exact constant arithmetic through its visible results: kind, printed text, numeric
 * value with its exact flag, and the overflow mark. Cases build a value from literal text or a
 * machine number, apply an operation and compare the outcome, often as String() text, so that one
 * table can hold numbers, booleans and unknown side by side. The size-cap cases work on both sides
 * of kMaxConstBits, which is 262144. The tests share no state and can run in any order.
 */
#include "framework/internal/shaderir/constant.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vesk::shaderir {
namespace {

using LK = LiteralKind;

// The kind and the text are checked apart because the text alone does not settle the kind: "2.0"
// prints as 2 yet must stay a float. The float texts follow "%.6g", which is why 1e6 reads back as
// 1e+06 while 1.5e3 reads as 1500.
TEST(ConstLiteral, KindsAndTexts) {
  struct Case { const char* text; LK kind; ConstKind want_kind; const char* want; };
  const Case kCases[] = {
      {"42", LK::kInt, ConstKind::kInt, "42"},
      {"1_000_000", LK::kInt, ConstKind::kInt, "1000000"},
      {"0x_FF", LK::kInt, ConstKind::kInt, "255"},
      {"0o17", LK::kInt, ConstKind::kInt, "15"},
      {"017", LK::kInt, ConstKind::kInt, "15"},
      {"0b101", LK::kInt, ConstKind::kInt, "5"},
      {"18446744073709551616", LK::kInt, ConstKind::kInt, "18446744073709551616"},
      {"0x", LK::kInt, ConstKind::kUnknown, "unknown"},
      {"0b2", LK::kInt, ConstKind::kUnknown, "unknown"},
      {"09", LK::kInt, ConstKind::kUnknown, "unknown"},
      {"2.0", LK::kFloat, ConstKind::kFloat, "2"},
      {"1.5e3", LK::kFloat, ConstKind::kFloat, "1500"},
      {".25", LK::kFloat, ConstKind::kFloat, "0.25"},
      {"1e6", LK::kFloat, ConstKind::kFloat, "1e+06"},
      {"0x1.8p1", LK::kFloat, ConstKind::kFloat, "3"},
      {"0x1p-2", LK::kFloat, ConstKind::kFloat, "0.25"},
      {"3.14159265", LK::kFloat, ConstKind::kFloat, "3.14159"},
      {"0e1000000000", LK::kFloat, ConstKind::kFloat, "0"},
      {"1e", LK::kFloat, ConstKind::kUnknown, "unknown"},
      {"0x1.8", LK::kFloat, ConstKind::kUnknown, "unknown"},
      {"'a'", LK::kChar, ConstKind::kInt, "97"},
      {"'\\n'", LK::kChar, ConstKind::kInt, "10"},
      {"'\\u00e9'", LK::kChar, ConstKind::kInt, "233"},
      {"'\xc3\xa9'", LK::kChar, ConstKind::kInt, "233"},
      {"'ab'", LK::kChar, ConstKind::kUnknown, "unknown"},
      {"'\\q'", LK::kChar, ConstKind::kUnknown, "unknown"},
      // Overlong and surrogate encodings are bad bytes, not the character they
      // would spell, so an overlong "/" cannot slip through as a slash.
      {"'\xc0\xaf'", LK::kChar, ConstKind::kUnknown, "unknown"},
      {"'\xed\xa0\x80'", LK::kChar, ConstKind::kUnknown, "unknown"},
      {"\"\xc0\xaf\"", LK::kString, ConstKind::kString, "\"\xc0\xaf\""},
      {"\"a\\tb\"", LK::kString, ConstKind::kString, "\"a\\tb\""},
      {"`a\\n`", LK::kString, ConstKind::kString, "\"a\\\\n\""},
      {"\"\\'\"", LK::kString, ConstKind::kUnknown, "unknown"},
      {"2i", LK::kImag, ConstKind::kComplex, "(0 + 2i)"},
  };
  for (const auto& c : kCases) {
    Const v = Const::MakeFromLiteral(c.text, c.kind);
    EXPECT_EQ(v.Kind(), c.want_kind) << c.text;
    EXPECT_EQ(v.String(), c.want) << c.text;
    // Malformed text must come back as plain unknown, without the overflow mark. The same line
    // covers 0e1000000000, where a zero mantissa makes the value zero however large the exponent
    // is.
    EXPECT_FALSE(v.IsOverflow()) << c.text;
  }
}

// Literals whose value would need more than the cap must fail fast, not
// allocate in proportion to their digits or exponent.
TEST(ConstLiteral, PastTheCapIsOverflow) {
  // 100,000 nines need about 332,000 bits and 70,000 hexadecimal digits need 280,000, both past
  // 262,144. The negative exponent reaches the cap through the fraction's denominator instead of
  // its numerator.
  const std::string kHuge[] = {
      "1e1000000000", "1e-1000000000", std::string(100000, '9'), "0x" + std::string(70000, 'f'),
      "1" + std::string(100000, '0') + ".0"};
  for (const auto& t : kHuge) {
    // The hexadecimal entry repeats only the digit f, so this search finds neither a point nor an
    // e and takes it as an integer. A new hexadecimal entry with the digit e would be sent down
    // the float path.
    LK kind = t.find_first_of(".e") != std::string::npos ? LK::kFloat : LK::kInt;
    Const v = Const::MakeFromLiteral(t, kind);
    EXPECT_TRUE(v.IsOverflow()) << t.substr(0, 20);
    EXPECT_EQ(v.Kind(), ConstKind::kUnknown);
  }
  // 2^262143 still fits.
  Const big = Const::Shift(Const::MakeInt64(1), "<<", kMaxConstBits - 1);
  EXPECT_EQ(big.Kind(), ConstKind::kInt);
  // The cap counts bits of magnitude: 1 shifted by 262143 has exactly 262144 bits and is kept,
  // while one more place needs 262145 and overflows.
  EXPECT_TRUE(Const::Shift(Const::MakeInt64(1), "<<", kMaxConstBits).IsOverflow());
}

// A whole value near the cap is exact: ten to the 70,000th and a hexadecimal
// one, both read back as integers digit for digit.
TEST(ConstLiteral, LargeWholeValuesAreExact) {
  // Ten to the 70,000th takes about 232,500 bits, so it lies under the cap but far beyond what a
  // double could carry.
  const std::string ten = Const::MakeFromLiteral("1e70000", LK::kFloat).ToInt().String();
  EXPECT_EQ(ten, "1" + std::string(70000, '0'));
  const std::string quarter = Const::MakeFromLiteral("25.0e69999", LK::kFloat).ToInt().String();
  EXPECT_EQ(quarter, "25" + std::string(69999, '0'));
  EXPECT_EQ(Const::MakeFromLiteral("0x1p200000", LK::kFloat).ToInt().String(),
            Const::Shift(Const::MakeInt64(1), "<<", 200000).String());
}

TEST(ConstConversion, ToIntToFloatAndValues) {
  EXPECT_EQ(Const::MakeFromLiteral("2.0", LK::kFloat).ToInt().String(), "2");
  EXPECT_EQ(Const::MakeFromLiteral("2.5", LK::kFloat).ToInt().Kind(), ConstKind::kUnknown);
  EXPECT_EQ(Const::MakeInt64(3).ToFloat().Kind(), ConstKind::kFloat);
  EXPECT_EQ(Const::MakeBool(true).ToFloat().Kind(), ConstKind::kUnknown);

  // 9223372036854775808 is 2^63, one more than the largest int64_t, so the signed read must report
  // inexact while the unsigned one is exact.
  auto [i, exact] = Const::MakeFromLiteral("9223372036854775808", LK::kInt).Int64Val();
  EXPECT_FALSE(exact);
  auto [u, uexact] = Const::MakeFromLiteral("9223372036854775808", LK::kInt).Uint64Val();
  EXPECT_TRUE(uexact);
  EXPECT_EQ(u, 9223372036854775808ull);
  EXPECT_FALSE(Const::MakeInt64(-1).Uint64Val().second);
  (void)i;

  // Round to nearest, ties to even.
  EXPECT_EQ(Const::MakeFromLiteral("1.00000000000000011102230246251565404236316680908203125",
                                   LK::kFloat).Float64Val().first, 1.0);
  // One third has no finite binary form, so the nearest double is returned with the flag false.
  // The 0.1 below starts as a double, whose own exact value is kept, and so it comes back exact.
  auto [third, third_exact] = Const::BinaryOp(Const::MakeInt64(1), "/", Const::MakeInt64(3)).Float64Val();
  EXPECT_EQ(third, 0x1.5555555555555p-2);
  EXPECT_FALSE(third_exact);
  EXPECT_TRUE(Const::MakeFloat64(0.1).Float64Val().second);
  EXPECT_EQ(Const::MakeFloat64(0.1).Float64Val().first, 0.1);
  EXPECT_EQ(Const::MakeFloat64(-2.5).String(), "-2.5");

  EXPECT_EQ(Const::MakeInt64(-4).Sign(), -1);
  EXPECT_EQ(Const::MakeFromLiteral("0.0", LK::kFloat).Sign(), 0);
  EXPECT_TRUE(Const::MakeBool(true).BoolVal());
  // A missing throw is caught by ADD_FAILURE, and the message is compared in full because the
  // value's text is part of it.
  try {
    (void)Const::MakeInt64(7).BoolVal();
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "7 not a Bool");
  }
}

TEST(ConstOps, BinaryTable) {
  auto I = [](int64_t v) { return Const::MakeInt64(v); };
  auto F = [](const char* t) { return Const::MakeFromLiteral(t, LK::kFloat); };
  // Results are compared as text, so a row can expect unknown in the same column as a number.
  struct Case { Const x; const char* op; Const y; const char* want; };
  const Case kCases[] = {
      {I(7), "+", I(5), "12"},
      {I(7), "/", I(2), "3.5"},     // plain division of ints is exact
      {I(7), "/=", I(2), "3"},      // the integer division
      {I(-7), "/=", I(2), "-3"},    // truncates toward zero
      {I(-7), "%", I(2), "-1"},
      {I(6), "&^", I(3), "4"},
      {I(6), "^", I(3), "5"},
      {I(1), "+", F("0.5"), "1.5"},
      {F("0.1"), "*", F("3.0"), "0.3"},
      {I(1), "/", I(0), "unknown"},
      {I(1), "/=", I(0), "unknown"},
      {F("1.0"), "%", F("1.0"), "unknown"},
      {Const::MakeBool(true), "&&", Const::MakeBool(false), "false"},
      {Const::MakeBool(true), "+", I(1), "unknown"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Const::BinaryOp(c.x, c.op, c.y).String(), c.want) << c.x.String() << c.op << c.y.String();
}

TEST(ConstOps, UnaryShiftCompare) {
  auto I = [](int64_t v) { return Const::MakeInt64(v); };
  // With prec 0 the complement is signed, giving -x - 1. With prec 32 it stays within 32 bits: for
  // 5 that is 4294967295 - 5 = 4294967290.
  EXPECT_EQ(Const::UnaryOp("^", I(0), 0).String(), "-1");
  EXPECT_EQ(Const::UnaryOp("^", I(0), 32).String(), "4294967295");
  EXPECT_EQ(Const::UnaryOp("^", I(5), 32).String(), "4294967290");
  EXPECT_EQ(Const::UnaryOp("-", I(5), 0).String(), "-5");
  EXPECT_EQ(Const::UnaryOp("!", Const::MakeBool(false), 0).String(), "true");
  EXPECT_EQ(Const::UnaryOp("!", I(1), 0).Kind(), ConstKind::kUnknown);

  EXPECT_EQ(Const::Shift(I(1), "<<", 65).String(), "36893488147419103232");
  EXPECT_EQ(Const::Shift(I(-9), ">>", 1).String(), "-5");  // floor, as the arithmetic shift
  // Shifting right by far more places than the value has bits settles at -1 for negative numbers
  // and at 0 for the others.
  EXPECT_EQ(Const::Shift(I(-1), ">>", 1000000).String(), "-1");
  EXPECT_EQ(Const::Shift(I(5), ">>", ~uint64_t{0}).String(), "0");
  // A count of 2^64 - 1 has to be judged before any storage is sized from it. Zero is the
  // exception on the next line, since it stays zero under a left shift of any length.
  EXPECT_TRUE(Const::Shift(I(3), "<<", ~uint64_t{0}).IsOverflow());
  EXPECT_EQ(Const::Shift(I(0), "<<", ~uint64_t{0}).String(), "0");

  EXPECT_TRUE(Const::Compare(I(1), "<", Const::MakeFromLiteral("1.5", LK::kFloat)));
  EXPECT_TRUE(Const::Compare(I(2), "==", Const::MakeFromLiteral("2.0", LK::kFloat)));
  // Booleans have no order, and a number never equals a boolean; both give false instead of an
  // error.
  EXPECT_FALSE(Const::Compare(Const::MakeBool(true), "<", Const::MakeBool(false)));
  EXPECT_FALSE(Const::Compare(I(1), "==", Const::MakeBool(true)));
}

// Repeated squaring of a large constant must stop at the cap instead of
// doubling its size each time.
TEST(ConstOps, SquaringStopsAtTheCap) {
  // The numbers put the limit one step away: squaring 2^65536 gives 2^131072, which fits, and
  // squaring that gives 2^262144, which needs 262145 bits.
  Const a = Const::Shift(Const::MakeInt64(1), "<<", 65536);
  Const sq = Const::BinaryOp(a, "*", a);
  ASSERT_EQ(sq.Kind(), ConstKind::kInt);
  Const next = sq;
  bool overflowed = false;
  // The limit of 20 rounds only ends the loop if no overflow is reported; with the cap in force
  // the first round already overflows.
  for (int i = 0; i < 20 && !overflowed; ++i) {
    next = Const::BinaryOp(next, "*", next);
    overflowed = next.IsOverflow();
  }
  EXPECT_TRUE(overflowed);
  // The same growth through a denominator: f is 1/2^65536, f * f still fits, and the product of
  // two such squares has the denominator 2^262144.
  Const f = Const::BinaryOp(Const::MakeInt64(1), "/", a);
  EXPECT_TRUE(Const::BinaryOp(Const::BinaryOp(f, "*", f), "*", Const::BinaryOp(f, "*", f)).IsOverflow());
}

}  // namespace
}  // namespace vesk::shaderir
