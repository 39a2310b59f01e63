// Exact constant arithmetic for the shading language: booleans, strings,
// integers of any size and floats held as exact fractions.
//
// Values are immutable and cheap to copy. Operations never throw on bad
// operands: they give a value of unknown kind, which converts to nothing and
// compares as unequal. A result whose integer, or whose fraction's numerator
// or denominator, would pass kMaxConstBits also comes back unknown, so a
// chain of constant squarings cannot exhaust memory; IsOverflow tells the two
// apart for the caller's message.
#ifndef FRAMEWORK_INTERNAL_SHADERIR_CONSTANT_H_
#define FRAMEWORK_INTERNAL_SHADERIR_CONSTANT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::shaderir {

enum class ConstKind { kUnknown, kBool, kString, kInt, kFloat, kComplex };

// Largest magnitude, in bits, of an integer or of a fraction's parts.
inline constexpr unsigned kMaxConstBits = 1u << 18;

// The literal token classes that MakeFromLiteral understands.
enum class LiteralKind { kInt, kFloat, kImag, kChar, kString };

class Const {
 public:
  Const();  // unknown
  static Const MakeUnknown();
  static Const Overflow();  // unknown, marked as past the size cap
  static Const MakeBool(bool b);
  static Const MakeString(std::string s);
  static Const MakeInt64(int64_t v);
  static Const MakeUint64(uint64_t v);
  static Const MakeFloat64(double v);  // NaN and infinities give unknown
  // The value of a literal's source text (digit separators, 0x/0o/0b, hex
  // floats, exponents). Malformed text gives unknown; a float whose exact
  // fraction would pass the cap gives Overflow().
  static Const MakeFromLiteral(std::string_view text, LiteralKind kind);

  ConstKind Kind() const;
  bool IsOverflow() const;

  // Short text: integers in decimal, true/false, floats as "%.6g" of the
  // nearest double, strings quoted, "unknown" for unknown.
  std::string String() const;
  // Exact text: floats as a fraction when they are not whole.
  std::string ExactString() const;

  // Unknown where the conversion would lose information.
  Const ToInt() const;
  Const ToFloat() const;

  int Sign() const;  // -1, 0, 1; 1 for true, 0 for false and non-numbers
  std::pair<int64_t, bool> Int64Val() const;
  std::pair<uint64_t, bool> Uint64Val() const;
  std::pair<double, bool> Float64Val() const;
  // Throws std::logic_error "<value> not a Bool" on any other kind.
  bool BoolVal() const;
  const std::string& StringVal() const;

  // Unary "+", "-", "!" and "^". For "^" a non-zero prec complements within
  // that many bits (an unsigned value); 0 complements a signed integer.
  static Const UnaryOp(std::string_view op, const Const& x, unsigned prec);
  // "+ - * / % & | ^ &^ && ||"; "/=" (the quotient token) divides two
  // integers truncating toward zero. Mixed int and float operands meet as
  // floats. Division by zero gives unknown.
  static Const BinaryOp(const Const& x, std::string_view op, const Const& y);
  // "<<" and ">>"; x must be an integer.
  static Const Shift(const Const& x, std::string_view op, uint64_t s);
  // "== != < <= > >="; false for operands that do not compare.
  static bool Compare(const Const& x, std::string_view op, const Const& y);

  struct Rep;
  explicit Const(std::shared_ptr<const Rep> rep);

 private:
  std::shared_ptr<const Rep> rep_;
};

}  // namespace vesk::shaderir

#endif  // FRAMEWORK_INTERNAL_SHADERIR_CONSTANT_H_
