// Number parsing for text from outside: the whole text must be the number, and
// a value out of the type's range is an error, never a wrap or a clamp.
#ifndef FRAMEWORK_BASE_NUMBERS_H_
#define FRAMEWORK_BASE_NUMBERS_H_

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <concepts>
#include <string_view>
#include <system_error>

#include "framework/base/error.h"
#include "framework/base/quote.h"

namespace vesk {

// Parses all of |text| as an integer of type T in |base| (2..36). A leading '+'
// is accepted; white space is not. Errors (kInvalidArgument):
//   "invalid number %q" and "number %q out of range".
template <std::integral T>
Result<T> ParseInt(std::string_view text, int base = 10) {
  std::string_view digits = text;
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec == std::errc::result_out_of_range)
    return Failf(ErrorCode::kInvalidArgument, "number {} out of range", Quote(text));
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return Failf(ErrorCode::kInvalidArgument, "invalid number {}", Quote(text));
  return value;
}

// Parses all of |text| as decimal digits only: no sign, no white space. For
// protocol fields where a sign is an error (lengths, byte ranges).
template <std::integral T>
Result<T> ParseDigits(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '9')
    return Failf(ErrorCode::kInvalidArgument, "invalid number {}", Quote(text));
  return ParseInt<T>(text);
}

// Parses all of |text| as a decimal floating-point number ("1.5", "-2e3",
// "inf" and "nan" too). Out of range is an error rather than ±inf or 0.
Result<double> ParseDouble(std::string_view text);

// |v| cut towards zero and held within ±9e18; NaN and infinities give 0. For
// numbers from outside, where a plain cast of one past the 64-bit range is
// undefined.
inline int64_t TruncInt64(double v) {
  return std::isfinite(v) ? static_cast<int64_t>(std::trunc(std::clamp(v, -9e18, 9e18))) : 0;
}

// Parses a leading run of decimal digits of |text| (after an optional sign)
// and reports in |*used| how many characters it took. For protocol fields
// such as "200 OK" or "1920x1080" where the number is followed by more text.
template <std::integral T>
Result<T> ParseIntPrefix(std::string_view text, size_t* used, int base = 10) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec == std::errc::result_out_of_range)
    return Failf(ErrorCode::kInvalidArgument, "number {} out of range", Quote(text));
  if (ec != std::errc()) return Failf(ErrorCode::kInvalidArgument, "invalid number {}", Quote(text));
  if (used) *used = static_cast<size_t>(end - text.data());
  return value;
}

}  // namespace vesk

#endif  // FRAMEWORK_BASE_NUMBERS_H_
