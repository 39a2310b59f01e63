// The built-in CLDR locale data: number symbols and patterns per locale (a compressed
// table inflated once), and the first day of the week and preferred hour cycle.
//
// THREAD-SAFETY: all functions may be called from any thread. Records are built
// lazily, published once and immutable afterwards.
#ifndef FRAMEWORK_I18N_LOCALE_DATA_H_
#define FRAMEWORK_I18N_LOCALE_DATA_H_

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vesk::i18n {

inline constexpr size_t kSlots = 303;
inline constexpr size_t kDigitsSlot = 215;       // Default system: 215 to 225.
inline constexpr size_t kLatinDigitsSlot = 226;  // Latin-digit alternative: 226 to 236.
inline constexpr size_t kMinGroupingSlot = 237;

struct NumberPattern {
  std::string prefix, suffix, negPrefix, negSuffix;
  int64_t primary = 0, secondary = 0, minInt = 0, minFrac = 0, maxFrac = 0;
};

struct NumberSystem {
  std::array<std::string, 10> digits;
  bool latin = true;
  std::string decimalSep, group, minus, plus, percentSign, exponential, infinity, nan;
  int64_t minGrouping = 1;
  NumberPattern decimal, percent;
};

// One locale's record: its slots resolved along its parents.
struct LocaleData {
  size_t index = 0;
  std::string_view tag;
  std::array<std::string_view, kSlots> v{};  // Views into the inflated pool.
  // The numeric systems, built on first use (number.cpp).
  mutable std::once_flag numOnce;
  mutable std::array<NumberSystem, 2> num;  // Default, latin alternative.
  const NumberSystem& numbers(bool latin) const;
};

// The per-locale-string key into the data.
struct LocaleKey {
  int64_t data = 0;
  char hourCycle = 0;     // 0 or 'h', 'H', 'k', 'K' from the hc key.
  int64_t firstDay = -1;  // -1, or 0 (Sunday) to 6 from the fw key.
  bool latn = false;      // nu=latn.
  std::string region;
  std::string lang;
};

// The regional settings the framework hands to its locale-change listeners.
struct Region {
  std::string Locale;
  int64_t FirstWeekday = 0;  // 0 = Sunday ... 6 = Saturday.
  int64_t HourCycle = 24;    // 12 or 24.
};

void loadTables();
size_t LocaleCount();
// The index of |tag| in the locale list, or -1.
int64_t LocaleIndex(std::string_view tag);
const LocaleData& dataAt(size_t index);
LocaleKey keyOf(std::string_view locale);
int64_t FirstWeekday(std::string_view locale);
int64_t HourCycle(std::string_view locale);

}  // namespace vesk::i18n

#endif  // FRAMEWORK_I18N_LOCALE_DATA_H_
