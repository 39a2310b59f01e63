#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/update/version.h"

// Splits the input at the first zero byte into two versions; the order must be
// antisymmetric whatever the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\0');
  std::string_view a = in.substr(0, cut);
  std::string_view b = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  int ab = vesk::update::Compare(a, b), ba = vesk::update::Compare(b, a);
  if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
  (void)vesk::update::internal::releaseVersion(a);
  return 0;
}
