// CLDR plural operands and the cardinal and ordinal plural categories of a number.
//
// THREAD-SAFETY: all functions may be called from any thread.
#ifndef FRAMEWORK_I18N_PLURAL_H_
#define FRAMEWORK_I18N_PLURAL_H_

#include <cstdint>
#include <string_view>
#include <utility>

#include "framework/base/error.h"

namespace vesk::i18n {

// The CLDR operands of a decimal number's absolute value. Digit strings longer than
// 18 significant digits keep their last 18 digits plus 10^18, so they never equal a
// small number while their remainders by 10, 100, 1000 and 10^6 stay true.
struct Operands {
  uint64_t I = 0;  // Integer digits.
  int64_t V = 0;   // Visible fraction digits, trailing zeros included.
  int64_t W = 0;   // Visible fraction digits without trailing zeros.
  uint64_t F = 0;  // Fraction digits' value, trailing zeros included.
  uint64_t T = 0;  // Fraction digits' value without trailing zeros.
  int64_t C = 0;   // Compact decimal exponent, 0 to 100.
  friend bool operator==(const Operands&, const Operands&) = default;
};

enum class Plural : uint8_t { kZero = 0, kOne = 1, kTwo = 2, kFew = 3, kMany = 4, kOther = 5 };

// "zero" ... "other"; "other" for any value outside the six.
std::string_view String(Plural p);
// The category named |name| and whether it is one of the six.
std::pair<Plural, bool> ParsePlural(std::string_view name);

// Fails with `i18n: "<text>" is not a decimal number`.
Result<Operands> parseOperands(std::string_view text);

Plural PluralCategory(std::string_view locale, const Operands& o);
Plural OrdinalCategory(std::string_view locale, const Operands& o);

namespace internal {
// The value of a digit string under the 18-digit rule above.
uint64_t DigitsValue(std::string_view digits);
}  // namespace internal

}  // namespace vesk::i18n

#endif  // FRAMEWORK_I18N_PLURAL_H_
