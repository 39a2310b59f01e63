/*
 * Holds the floating-point parser, kept out of the header since it is no template.
 */
#include "framework/base/numbers.h"

namespace vesk {

Result<double> ParseDouble(std::string_view text) {
  std::string_view digits = text;
  // std::from_chars takes no leading '+', so it is dropped here; "+-1" keeps its '+' and fails as
  // invalid.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range)
    return Failf(ErrorCode::kInvalidArgument, "number {} out of range", Quote(text));
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return Failf(ErrorCode::kInvalidArgument, "invalid number {}", Quote(text));
  return value;
}

}  // namespace vesk
