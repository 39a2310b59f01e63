// The regional settings, version-resource values, language lists and setting
// names that Windows hands over come from the user's profile, the executable's
// resources and other processes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "framework/internal/windows/app_messages.h"
#include "framework/internal/windows/locale_text.h"
#include "framework/internal/windows/wide.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::windows;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int64_t day = firstWeekday(text);
  if (day < -1 || day > 6) std::abort();
  const int64_t cycle = hourCycle(text);
  if (cycle != 0 && cycle != 12 && cycle != 24) std::abort();
  if (translationKey({data, size}).size() != 8) std::abort();

  // The same bytes as UTF-16 units, copied into a buffer of exactly their size
  // so that a read past the given length is caught.
  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  const char16_t* p = units.empty() ? nullptr : units.data();
  (void)versionValue(p, units.size());
  (void)wstrBounded(p, units.size());
  const std::u16string_view view(p, units.size());
  for (const auto& piece : splitMultiString(view)) {
    if (piece.empty()) std::abort();
  }
  (void)settingsChange(size, view);
  (void)utf16Decode(units);
  // UTF-8 to UTF-16 never leaves an inner NUL.
  if (u16(text).find(u'\0') != std::u16string::npos) std::abort();
  return 0;
}
