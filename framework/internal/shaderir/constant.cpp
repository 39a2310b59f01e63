/*
 * Holds exact compile-time constants: literals are parsed into big integers or fractions, folded
 * by the operators, and read back as C++ values or text. A Const is a shared pointer to a Rep that
 * is not changed once wrapped, so copies share it and operations build new ones. A null pointer
 * means unknown, which is also the answer to mismatched kinds or division by zero; BoolVal, by
 * contrast, throws. Integer and fraction results pass through FromInt or FromRat, which turn
 * anything past kMaxConstBits into an overflow value. That value has the unknown kind too, so
 * further operations on it give plain unknown.
 */
#include "framework/internal/shaderir/constant.h"

#include <fmt/format.h>

#include "framework/base/utf8.h"

#include <boost/multiprecision/cpp_bin_float.hpp>
#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>
#include <stdexcept>

namespace vesk::shaderir {

namespace mp = boost::multiprecision;
using BigInt = mp::cpp_int;
using BigRat = mp::cpp_rational;

// kind selects the one value field that counts; the others keep their defaults. A complex constant
// has no stored real part, which is taken as zero.
struct Const::Rep {
  ConstKind kind = ConstKind::kUnknown;
  bool overflow = false;
  bool b = false;
  std::string s;
  BigInt i;
  BigRat f;     // kFloat; the imaginary part for kComplex
};

namespace {

using Rep = Const::Rep;

// Counts the bits of the magnitude: for 5 the top bit is number 2, so the result is 3. Zero needs
// its own branch and negatives need abs, because msb accepts neither.
unsigned Bits(const BigInt& v) { return v == 0 ? 0 : static_cast<unsigned>(mp::msb(mp::abs(v))) + 1; }

bool PastCap(const BigInt& v) { return Bits(v) > kMaxConstBits; }
// Both halves count, since a tiny fraction such as 1/2^n takes as much memory and time as 2^n.
bool PastCap(const BigRat& v) {
  return PastCap(mp::numerator(v)) || PastCap(mp::denominator(v));
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every base in use, so the single test against base rejects both stray characters
  // and digits that are too large, such as '8' in octal.
  return 99;
}

// Digits in `base` into an integer; false on a stray character. The caller has
// already bounded the length, so the quadratic schoolbook build stays small.
bool ParseDigits(std::string_view digits, int base, BigInt* out) {
  BigInt v = 0;
  // Groups of digits that fit one 64-bit word keep the big multiplications few.
  uint64_t chunk = 0, scale = 1;
  // A group is closed once scale reaches about 2^56, so one more digit, even in base 16, cannot
  // wrap 64 bits. In base 10 that means 17 digits: 10^16 is still below 7.2 * 10^16, 10^17 is not.
  const uint64_t limit = std::numeric_limits<uint64_t>::max() / 16;
  for (char c : digits) {
    int d = DigitValue(c);
    if (d >= base) return false;
    chunk = chunk * base + d;
    scale *= base;
    if (scale >= limit / 16) {
      v = v * scale + chunk;
      chunk = 0;
      scale = 1;
    }
  }
  // Tests scale and not chunk, because pending zeros count as well: a remaining "00" has chunk 0
  // but must still multiply v by 100.
  if (scale > 1) v = v * scale + chunk;
  *out = std::move(v);
  return true;
}

// Bits carried by one digit, used to estimate a literal's size before it is built. The default is
// log2(10).
double Log2Base(int base) {
  switch (base) {
    case 2: return 1;
    case 8: return 3;
    case 16: return 4;
    default: return 3.3219280948873623;
  }
}

std::string StripUnderscores(std::string_view t) {
  std::string s;
  s.reserve(t.size());
  for (char c : t)
    if (c != '_') s.push_back(c);
  return s;
}

// Returns the integer value of an integer literal, or nullopt for malformed
// text; sets *overflow when it is well formed but past the cap.
std::optional<BigInt> ParseIntLiteral(std::string_view text, bool* overflow) {
  std::string s = StripUnderscores(text);
  int base = 10;
  std::string_view d = s;
  // A leading zero without a base letter means octal: "0755" is 7 * 64 + 5 * 8 + 5 = 493. A lone
  // "0" is too short for this branch and stays decimal; otherwise stripping its zero would leave
  // nothing, which counts as malformed.
  if (d.size() >= 2 && d[0] == '0') {
    char p = d[1];
    if (p == 'x' || p == 'X') base = 16, d.remove_prefix(2);
    else if (p == 'o' || p == 'O') base = 8, d.remove_prefix(2);
    else if (p == 'b' || p == 'B') base = 2, d.remove_prefix(2);
    else base = 8, d.remove_prefix(1);
  }
  if (d.empty()) return std::nullopt;
  // Leading zeros add no size, so a long run of them must not count as overflow.
  size_t lead = d.find_first_not_of('0');
  std::string_view significant = lead == std::string_view::npos ? "" : d.substr(lead);
  // A cheap estimate that keeps huge literals away from ParseDigits. It can be a few bits too
  // high, since a leading hex 1 is counted as four bits, so the 8 spare bits leave close cases to
  // the exact PastCap test below.
  if (significant.size() * Log2Base(base) > kMaxConstBits + 8) {
    // The digits are still checked here, so a malformed literal is reported as such and not as an
    // overflow, however long it is.
    for (char c : d)
      if (DigitValue(c) >= base) return std::nullopt;
    *overflow = true;
    return std::nullopt;
  }
  BigInt v;
  if (!ParseDigits(d, base, &v)) return std::nullopt;
  if (PastCap(v)) {
    *overflow = true;
    return std::nullopt;
  }
  return v;
}

// Collects the digits without the dot and folds the number of fraction digits into the exponent.
// "1.25e3" gives 125 with 2 fraction digits, so 125 * 10^(3 - 2) = 1250. In hexadecimal each
// fraction digit counts for 4 binary places: "0x1.8p1" gives 24 * 2^(1 - 4) = 3.
std::optional<BigRat> ParseFloatLiteral(std::string_view text, bool* overflow) {
  std::string s = StripUnderscores(text);
  std::string_view t = s;
  int base = 10;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  std::string mant;
  int64_t frac_digits = 0;
  bool dot = false, any_digit = false;
  size_t k = 0;
  for (; k < t.size(); ++k) {
    char c = t[k];
    if (c == '.') {
      if (dot) return std::nullopt;
      dot = true;
      continue;
    }
    // Must come before the digit test, which would reject a decimal 'e'. In base 16 'e' is an
    // ordinary digit, so only 'p' ends the digits there.
    if ((base == 10 && (c == 'e' || c == 'E')) || (base == 16 && (c == 'p' || c == 'P'))) break;
    if (DigitValue(c) >= base) return std::nullopt;
    any_digit = true;
    mant.push_back(c);
    if (dot) ++frac_digits;
  }
  if (!any_digit) return std::nullopt;
  int64_t exp = 0;
  if (k < t.size()) {
    ++k;
    bool neg = false;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) neg = t[k++] == '-';
    if (k >= t.size()) return std::nullopt;
    for (; k < t.size(); ++k) {
      if (t[k] < '0' || t[k] > '9') return std::nullopt;
      // Saturate: anything this large is far past the cap anyway.
      if (exp < 1'000'000'000'000) exp = exp * 10 + (t[k] - '0');
    }
    if (neg) exp = -exp;
  } else if (base == 16) {
    return std::nullopt;  // a hexadecimal float needs its p exponent
  }
  size_t lead = mant.find_first_not_of('0');
  // Zero leaves before the size estimate, so "0e999999999" is 0 and not an overflow.
  if (lead == std::string::npos) return BigRat(0);
  mant.erase(0, lead);
  // Scale of the value in bits, roughly; refuse before building anything huge.
  double lb = Log2Base(base);
  double mant_bits = mant.size() * lb;
  // A p exponent already counts bits, while a decimal one counts digits and is multiplied by
  // log2(10). The absolute value makes very small numbers as expensive as very large ones, because
  // their denominator grows in the same way.
  double scale_bits = base == 16 ? std::fabs(double(exp) - 4.0 * frac_digits)
                                 : std::fabs(double(exp) - frac_digits) * lb;
  if (mant_bits + scale_bits > kMaxConstBits + 16) {
    *overflow = true;
    return std::nullopt;
  }
  BigInt m;
  if (!ParseDigits(mant, base, &m)) return std::nullopt;
  // A whole value is built as an integer: a fraction's product reduces by the
  // greatest common divisor, which for a large value is slow even when the
  // other side is 1.
  const int64_t e = base == 16 ? exp - 4 * frac_digits : exp - frac_digits;
  const auto n = static_cast<unsigned>(e < 0 ? -e : e);
  // The estimate above has bounded n, so this power stays of moderate size.
  const BigInt p = base == 16 ? BigInt(1) << n : mp::pow(BigInt(10), n);
  BigRat v;
  if (e < 0) {
    // The fraction is reduced to lowest terms: 125/100 becomes 5/4. ToInt relies on this when it
    // looks for a denominator of 1.
    v = BigRat(m, p);
  } else {
    // Multiplied as integers first: an expression of the two would be
    // evaluated as fractions.
    m *= p;
    v = BigRat(m);
  }
  if (PastCap(v)) {
    *overflow = true;
    return std::nullopt;
  }
  return v;
}

// Unquotes the body of a char or interpreted string literal; false on a bad
// escape. Byte escapes (\x, octal) append raw bytes, the others UTF-8.
bool Unescape(std::string_view body, char quote, std::string* out, std::vector<uint32_t>* runes) {
  // On failure out may already hold the text before the bad escape, so callers discard it.
  size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '\\') {
      int width;
      const int cp = DecodeUTF8(body, i, &width);
      // For bytes that are not valid UTF-8, runes gets the replacement character while out keeps
      // the original byte.
      if (runes) runes->push_back(cp < 0 ? 0xFFFD : uint32_t(cp));
      if (cp >= 0) AppendUTF8(*out, char32_t(cp));
      else out->push_back(body[i]);
      i += width;
      continue;
    }
    if (++i >= body.size()) return false;
    char e = body[i++];
    uint32_t r = 0;
    // Reads exactly n digits into r, and moves i only when all of them are valid.
    auto hex = [&](int n) -> bool {
      if (i + n > body.size()) return false;
      for (int k = 0; k < n; ++k) {
        int d = DigitValue(body[i + k]);
        if (d >= 16) return false;
        r = r * 16 + d;
      }
      i += n;
      return true;
    };
    switch (e) {
      case 'a': r = 7; break;
      case 'b': r = 8; break;
      case 'f': r = 12; break;
      case 'n': r = 10; break;
      case 'r': r = 13; break;
      case 't': r = 9; break;
      case 'v': r = 11; break;
      case '\\': r = '\\'; break;
      case '\'':
      case '"':
        // Only the quote that delimits the literal may be escaped: \" fails in a char literal and
        // \' fails in a string.
        if (e != quote) return false;
        r = uint32_t(e);
        break;
      case 'x':
        if (!hex(2)) return false;
        out->push_back(char(r));
        if (runes) runes->push_back(r);
        continue;
      case 'u':
        if (!hex(4)) return false;
        // Surrogate halves are not characters of their own, so they are refused here and in the
        // eight-digit form.
        if (r >= 0xD800 && r < 0xE000) return false;
        break;
      case 'U':
        if (!hex(8)) return false;
        if (r > 0x10FFFF || (r >= 0xD800 && r < 0xE000)) return false;
        break;
      default:
        if (e >= '0' && e <= '7') {
          // Octal escapes have exactly three digits, the first of which is already consumed: \101
          // is 64 + 0 + 1 = 65. \777 would be 511, which does not fit a byte and is refused below.
          if (i + 2 > body.size()) return false;
          r = e - '0';
          for (int k = 0; k < 2; ++k) {
            char c = body[i + k];
            if (c < '0' || c > '7') return false;
            r = r * 8 + (c - '0');
          }
          i += 2;
          if (r > 255) return false;
          out->push_back(char(r));
          if (runes) runes->push_back(r);
          continue;
        }
        return false;
    }
    if (runes) runes->push_back(r);
    AppendUTF8(*out, r);
  }
  return true;
}

Const FromInt(BigInt v) {
  if (PastCap(v)) return Const::Overflow();
  auto r = std::make_shared<Rep>();
  r->kind = ConstKind::kInt;
  r->i = std::move(v);
  return Const(r);
}

}  // namespace

Const::Const() = default;
Const::Const(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}

Const Const::MakeUnknown() { return Const(); }

namespace {
Const FromRat(BigRat v) {
  if (PastCap(v)) return Const::Overflow();
  auto r = std::make_shared<Rep>();
  r->kind = ConstKind::kFloat;
  r->f = std::move(v);
  return Const(r);
}
Const FromBool(bool b) {
  auto r = std::make_shared<Rep>();
  r->kind = ConstKind::kBool;
  r->b = b;
  return Const(r);
}
}  // namespace

// The kind stays kUnknown, so IsOverflow is the way to tell this value from an ordinary unknown.
Const Const::Overflow() {
  auto r = std::make_shared<Rep>();
  r->overflow = true;
  return Const(r);
}
Const Const::MakeBool(bool b) { return FromBool(b); }
Const Const::MakeString(std::string s) {
  auto r = std::make_shared<Rep>();
  r->kind = ConstKind::kString;
  r->s = std::move(s);
  return Const(r);
}
Const Const::MakeInt64(int64_t v) { return FromInt(BigInt(v)); }
Const Const::MakeUint64(uint64_t v) { return FromInt(BigInt(v)); }
Const Const::MakeFloat64(double v) {
  // Infinities and NaN cannot be written as a fraction, so they become unknown.
  if (!std::isfinite(v)) return Const();
  int e = 0;
  // Splits v into m * 2^e with m between 0.5 and 1 in magnitude, then moves 53 bits from the
  // exponent into the integer. For 6.0, m is 0.75 and e is 3, so the result is (0.75 * 2^53) /
  // 2^50 = 6, with no rounding.
  double m = std::frexp(v, &e);
  // m * 2^53 is a whole number for every finite double.
  auto mi = static_cast<int64_t>(std::ldexp(m, 53));
  e -= 53;
  BigRat r(mi);
  if (e >= 0) r *= BigRat(BigInt(1) << e);
  else r /= BigRat(BigInt(1) << -e);
  return FromRat(r);
}

Const Const::MakeFromLiteral(std::string_view text, LiteralKind kind) {
  bool overflow = false;
  switch (kind) {
    case LiteralKind::kInt: {
      auto v = ParseIntLiteral(text, &overflow);
      if (v) return FromInt(std::move(*v));
      break;
    }
    case LiteralKind::kFloat: {
      auto v = ParseFloatLiteral(text, &overflow);
      if (v) return FromRat(std::move(*v));
      break;
    }
    case LiteralKind::kImag: {
      if (text.empty() || text.back() != 'i') return Const();
      std::string_view body = text.substr(0, text.size() - 1);
      std::optional<BigRat> v;
      // Decides which parser reads the part before the 'i'. An 'e' is an exponent in "1e3i" but a
      // digit in "0x1ei", so after a hexadecimal prefix only a dot or a 'p' marks a float.
      bool is_int = body.find_first_of(".eEpP") == std::string_view::npos ||
                    (body.size() > 1 && (body[1] == 'x' || body[1] == 'X') &&
                     body.find_first_of(".pP") == std::string_view::npos);
      if (is_int) {
        // "0123i" is decimal, for compatibility with the float form.
        std::string digits = StripUnderscores(body);
        // A base letter in second place requires ParseIntLiteral, since ParseFloatLiteral knows no
        // octal or binary prefix.
        bool plain = digits.size() < 2 || (digits[1] != 'x' && digits[1] != 'X' && digits[1] != 'o' &&
                                           digits[1] != 'O' && digits[1] != 'b' && digits[1] != 'B');
        auto iv = plain ? ParseFloatLiteral(body, &overflow) : std::optional<BigRat>();
        if (!plain) {
          auto ii = ParseIntLiteral(body, &overflow);
          if (ii) iv = BigRat(*ii);
        }
        v = iv;
      } else {
        v = ParseFloatLiteral(body, &overflow);
      }
      if (v) {
        auto r = std::make_shared<Rep>();
        r->kind = ConstKind::kComplex;
        r->f = std::move(*v);
        return Const(r);
      }
      break;
    }
    case LiteralKind::kChar: {
      if (text.size() < 3 || text.front() != '\'' || text.back() != '\'') return Const();
      std::string out;
      std::vector<uint32_t> runes;
      // The text must decode to exactly one character, so 'ab' is rejected here; the empty '' has
      // already failed the length test.
      if (!Unescape(text.substr(1, text.size() - 2), '\'', &out, &runes) || runes.size() != 1)
        return Const();
      return FromInt(BigInt(runes[0]));
    }
    case LiteralKind::kString: {
      if (text.size() < 2) return Const();
      // Raw strings have no escapes. Carriage returns are dropped, so the value is the same
      // whether the source lines end in CRLF or LF.
      if (text.front() == '`' && text.back() == '`') {
        std::string out;
        for (char c : text.substr(1, text.size() - 2))
          if (c != '\r') out.push_back(c);
        return MakeString(std::move(out));
      }
      if (text.front() != '"' || text.back() != '"') return Const();
      std::string out;
      if (!Unescape(text.substr(1, text.size() - 2), '"', &out, nullptr)) return Const();
      return MakeString(std::move(out));
    }
  }
  // Reached when a numeric literal was not accepted; the flag separates a well-formed value that
  // is too large from malformed text.
  return overflow ? Overflow() : Const();
}

ConstKind Const::Kind() const { return rep_ ? rep_->kind : ConstKind::kUnknown; }
bool Const::IsOverflow() const { return rep_ && rep_->overflow; }

namespace {

std::string Quote(const std::string& s) {
  std::string out = "\"";
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, pass the
  // test for control characters and break up UTF-8 text.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
        else out.push_back(char(c));
    }
  }
  return out + "\"";
}

// Meant for reading, not for exact comparison: six significant digits, so 1/3 prints as 0.333333.
std::string FloatShort(const BigRat& f) {
  double d = f.convert_to<double>();
  if (std::isfinite(d)) return fmt::format("{:.6g}", d);
  // Past the double range: six significant digits with a decimal exponent.
  using Wide = mp::cpp_bin_float_50;
  Wide w = Wide(mp::numerator(f)) / Wide(mp::denominator(f));
  return w.str(6, std::ios_base::fmtflags(0));
}

}  // namespace

std::string Const::String() const {
  switch (Kind()) {
    case ConstKind::kBool: return rep_->b ? "true" : "false";
    case ConstKind::kString: return Quote(rep_->s);
    case ConstKind::kInt: return rep_->i.str();
    case ConstKind::kFloat: return FloatShort(rep_->f);
    case ConstKind::kComplex: return "(0 + " + FloatShort(rep_->f) + "i)";
    case ConstKind::kUnknown: break;
  }
  return "unknown";
}

std::string Const::ExactString() const {
  // Prints the fraction itself, so 0.1 becomes "1/10" and nothing is rounded away. Other kinds are
  // already exact in String, apart from complex ones.
  if (Kind() == ConstKind::kFloat) return rep_->f.str();
  return String();
}

Const Const::ToInt() const {
  switch (Kind()) {
    case ConstKind::kInt: return *this;
    case ConstKind::kFloat:
      // Fractions are kept in lowest terms, so a denominator of 1 identifies every whole value:
      // 4.0 converts to 4, and 4.5 gives unknown rather than a truncated number.
      if (mp::denominator(rep_->f) == 1) return FromInt(mp::numerator(rep_->f));
      return Const();
    case ConstKind::kComplex:
      if (rep_->f == 0) return FromInt(BigInt(0));
      return Const();
    default: return Const();
  }
}

Const Const::ToFloat() const {
  switch (Kind()) {
    case ConstKind::kInt: return FromRat(BigRat(rep_->i));
    case ConstKind::kFloat: return *this;
    case ConstKind::kComplex:
      if (rep_->f == 0) return FromRat(BigRat(0));
      return Const();
    default: return Const();
  }
}

int Const::Sign() const {
  switch (Kind()) {
    case ConstKind::kBool: return rep_->b ? 1 : 0;
    case ConstKind::kInt: return rep_->i.sign();
    case ConstKind::kFloat: return rep_->f.sign();
    // Complex values have no order, so the result only separates zero from nonzero: -2i gives 1,
    // not -1.
    case ConstKind::kComplex: return rep_->f.sign() != 0 ? 1 : 0;
    default: return 0;
  }
}


std::pair<int64_t, bool> Const::Int64Val() const {
  Const v = ToInt();
  if (v.Kind() != ConstKind::kInt) return {0, false};
  const BigInt& i = v.rep_->i;
  if (i < std::numeric_limits<int64_t>::min() || i > std::numeric_limits<int64_t>::max()) {
    // Out of range, the low 64 bits are returned along with false: 2^64 + 5 gives {5, false}.
    // Callers must look at the flag before they use the number.
    BigInt m = i & BigInt(std::numeric_limits<uint64_t>::max());
    return {static_cast<int64_t>(m.convert_to<uint64_t>()), false};
  }
  return {i.convert_to<int64_t>(), true};
}

std::pair<uint64_t, bool> Const::Uint64Val() const {
  Const v = ToInt();
  if (v.Kind() != ConstKind::kInt) return {0, false};
  const BigInt& i = v.rep_->i;
  // Unlike Int64Val this does not wrap: -1 and 2^64 both give {0, false}.
  if (i < 0 || i > std::numeric_limits<uint64_t>::max()) return {0, false};
  return {i.convert_to<uint64_t>(), true};
}

std::pair<double, bool> Const::Float64Val() const {
  BigRat f;
  switch (Kind()) {
    case ConstKind::kInt: f = BigRat(rep_->i); break;
    case ConstKind::kFloat: f = rep_->f; break;
    default: return {0, false};
  }
  double d = f.convert_to<double>();
  if (!std::isfinite(d)) return {d, false};
  // Exact means that d converted back gives the same fraction: true for 1/2, false for 1/10. The
  // finite test has to come first, because MakeFloat64 returns a null rep_ for an infinity.
  return {d, BigRat(Const::MakeFloat64(d).rep_->f) == f};
}

bool Const::BoolVal() const {
  if (Kind() != ConstKind::kBool) throw std::logic_error(String() + " not a Bool");
  return rep_->b;
}

const std::string& Const::StringVal() const {
  // Static, so the returned reference stays valid after the call. A reference to a real string
  // lasts only as long as some Const holds its Rep.
  static const std::string kEmpty;
  return Kind() == ConstKind::kString ? rep_->s : kEmpty;
}

// An operator that does not suit the kind gives unknown. Only "^" looks at prec, as the width in
// bits of an unsigned result; 0 means no limit.
Const Const::UnaryOp(std::string_view op, const Const& x, unsigned prec) {
  ConstKind k = x.Kind();
  if (op == "+") return (k == ConstKind::kInt || k == ConstKind::kFloat || k == ConstKind::kComplex) ? x : Const();
  if (op == "-") {
    if (k == ConstKind::kInt) return FromInt(-x.rep_->i);
    if (k == ConstKind::kFloat) return FromRat(-x.rep_->f);
    if (k == ConstKind::kComplex) {
      // Works on a copy, because other Const values may share the operand's Rep.
      auto r = std::make_shared<Rep>(*x.rep_);
      r->f = -r->f;
      return Const(r);
    }
    return Const();
  }
  if (op == "!") return k == ConstKind::kBool ? FromBool(!x.rep_->b) : Const();
  if (op == "^") {
    if (k != ConstKind::kInt) return Const();
    BigInt z = -x.rep_->i - 1;
    if (prec > 0) {
      // Checked before the shift below, which would otherwise build a number of prec bits.
      if (prec > kMaxConstBits) return Overflow();
      BigInt m = BigInt(1) << prec;
      // The remainder keeps the sign of z, so a negative one is moved up by m. For x = 5 and prec
      // = 8, z is -6 and the result is -6 + 256 = 250, the eight-bit complement of 5.
      z %= m;
      if (z < 0) z += m;
    }
    return FromInt(std::move(z));
  }
  return Const();
}

namespace {

// Brings two numeric operands to one kind: both ints, or both fractions.
enum class Meet { kNone, kInt, kFloat, kBool, kString };
// An int and a float meet as fractions. Complex is in none of the pairs, so a complex operand
// gives kNone even beside another complex one.
Meet MeetKinds(ConstKind a, ConstKind b) {
  if (a == ConstKind::kBool && b == ConstKind::kBool) return Meet::kBool;
  if (a == ConstKind::kString && b == ConstKind::kString) return Meet::kString;
  if (a == ConstKind::kInt && b == ConstKind::kInt) return Meet::kInt;
  bool an = a == ConstKind::kInt || a == ConstKind::kFloat;
  bool bn = b == ConstKind::kInt || b == ConstKind::kFloat;
  if (an && bn) return Meet::kFloat;
  return Meet::kNone;
}

BigRat RatOf(const Rep& r) { return r.kind == ConstKind::kInt ? BigRat(r.i) : r.f; }

}  // namespace

Const Const::BinaryOp(const Const& x, std::string_view op, const Const& y) {
  Meet m = MeetKinds(x.Kind(), y.Kind());
  switch (m) {
    case Meet::kNone: return Const();
    case Meet::kBool:
      if (op == "&&") return FromBool(x.rep_->b && y.rep_->b);
      if (op == "||") return FromBool(x.rep_->b || y.rep_->b);
      return Const();
    case Meet::kString:
      if (op == "+") {
        // The cap is in bits and string sizes are in bytes, hence the division by 8.
        if (x.rep_->s.size() + y.rep_->s.size() > kMaxConstBits / 8) return Overflow();
        return MakeString(x.rep_->s + y.rep_->s);
      }
      return Const();
    case Meet::kInt: {
      const BigInt& a = x.rep_->i;
      const BigInt& b = y.rep_->i;
      if (op == "+") return FromInt(a + b);
      if (op == "-") return FromInt(a - b);
      if (op == "*") {
        // A product has at least Bits(a) + Bits(b) - 1 bits, so a sum above the cap plus one is
        // certain to overflow and is refused without multiplying. FromInt decides the borderline
        // case.
        if (Bits(a) + Bits(b) > kMaxConstBits + 1) return Overflow();
        return FromInt(a * b);
      }
      if (op == "/") {
        if (b == 0) return Const();
        // On two ints "/" gives an exact fraction of kind kFloat, even for 6 / 2. Integer division
        // has its own operator, "/=", where 7 and 2 give 3 and -7 and 2 give -3.
        return FromRat(BigRat(a, b));
      }
      if (op == "/=") {
        if (b == 0) return Const();
        return FromInt(a / b);  // cpp_int truncates toward zero
      }
      if (op == "%") {
        if (b == 0) return Const();
        // The remainder takes the sign of a and so agrees with "/=": -7 % 2 is -1, and -3 * 2 - 1
        // is -7.
        return FromInt(a % b);
      }
      if (op == "&") return FromInt(a & b);
      if (op == "|") return FromInt(a | b);
      if (op == "^") return FromInt(a ^ b);
      // Clears in a the bits that are set in b: 12 &^ 10 is 1100 without 1010, which leaves 0100 =
      // 4.
      if (op == "&^") return FromInt(a & ~b);
      return Const();
    }
    case Meet::kFloat: {
      BigRat a = RatOf(*x.rep_);
      BigRat b = RatOf(*y.rep_);
      if (op == "+") return FromRat(a + b);
      if (op == "-") return FromRat(a - b);
      if (op == "*") {
        if (Bits(mp::numerator(a)) + Bits(mp::numerator(b)) > 2 * kMaxConstBits ||
            Bits(mp::denominator(a)) + Bits(mp::denominator(b)) > 2 * kMaxConstBits)
          return Overflow();
        return FromRat(a * b);
      }
      // With at least one fraction present, both operators divide exactly and "/=" does not
      // truncate.
      if (op == "/" || op == "/=") {
        if (b == 0) return Const();
        return FromRat(a / b);
      }
      return Const();
    }
  }
  return Const();
}

Const Const::Shift(const Const& x, std::string_view op, uint64_t s) {
  if (x.Kind() != ConstKind::kInt) return Const();
  const BigInt& a = x.rep_->i;
  if (op == "<<") {
    // Zero stays zero for any count, so it must leave before the overflow test.
    if (a == 0) return x;
    // s is tested alone first, because Bits(a) + s could wrap around for a count near 2^64 and
    // look small.
    if (s > kMaxConstBits || Bits(a) + s > kMaxConstBits) return Overflow();
    return FromInt(a << static_cast<unsigned>(s));
  }
  if (op == ">>") {
    // By now every magnitude bit is shifted out, leaving 0, or -1 for negatives because the shift
    // rounds down.
    if (s >= Bits(a) + 1) return FromInt(BigInt(a < 0 ? -1 : 0));
    // s is at most Bits(a) here, so the cast loses nothing. For a = -5 and s = 1, the negative
    // branch computes (5 - 1) >> 1 = 2 and then -2 - 1 = -3, the floor of -2.5.
    auto n = static_cast<unsigned>(s);
    // Floor division by 2^s, also for negative values.
    if (a < 0) return FromInt(-((-a - 1) >> n) - 1);
    return FromInt(a >> n);
  }
  return Const();
}

// Reduces ints, fractions and strings to a three-way result c that the operators below read; bools
// know only equality. Kinds that do not meet give false for every operator, "!=" included, so
// false does not prove that the opposite holds.
bool Const::Compare(const Const& x, std::string_view op, const Const& y) {
  int c = 0;
  switch (MeetKinds(x.Kind(), y.Kind())) {
    case Meet::kNone: return false;
    case Meet::kBool:
      if (op == "==") return x.rep_->b == y.rep_->b;
      if (op == "!=") return x.rep_->b != y.rep_->b;
      return false;
    case Meet::kString: c = x.rep_->s.compare(y.rep_->s); break;
    case Meet::kInt: c = x.rep_->i.compare(y.rep_->i); break;
    case Meet::kFloat: {
      // Compared as exact fractions, so the int 1 equals the float 1.0 and no rounding can make
      // two different values equal.
      BigRat a = RatOf(*x.rep_), b = RatOf(*y.rep_);
      c = a < b ? -1 : a > b ? 1 : 0;
      break;
    }
  }
  if (op == "==") return c == 0;
  if (op == "!=") return c != 0;
  if (op == "<") return c < 0;
  if (op == "<=") return c <= 0;
  if (op == ">") return c > 0;
  if (op == ">=") return c >= 0;
  return false;
}

}  // namespace vesk::shaderir
