/*
 * The generated tables are compiled into this file alone, within an unnamed namespace, and the
 * accessors return views of them. Nothing is copied, and the views stay valid as long as the
 * program runs.
 */
#include "framework/i18n/cldr_data.h"

namespace vesk::i18n::cldr {
namespace {

// Both ends count: In(4, 2, 4) is true. It stands above the include so that the generated code can
// use it.
constexpr bool In(uint64_t x, uint64_t lo, uint64_t hi) { return x >= lo && x <= hi; }

#include "framework/i18n/cldr_tables.inc"

}  // namespace

std::span<const PluralKey> CardinalKeys() { return kCardinalKeys; }
std::span<const PluralKey> OrdinalKeys() { return kOrdinalKeys; }
std::span<const PluralFn> CardinalForms() { return kCardinalForms; }
std::span<const PluralFn> OrdinalForms() { return kOrdinalForms; }
std::span<const TagPair> ParentLocales() { return kParentLocales; }
std::span<const WeekEntry> FirstDays() { return kFirstDay; }
std::span<const HourEntry> HourCycles() { return kHourCycle; }
std::span<const unsigned char> NumberTable() { return kNumberTable; }
// The fixed extent makes the count of five part of the type.
std::span<const size_t, 5> NumberSections() { return std::span<const size_t, 5>(kNumberSections); }
size_t NumberInflated() { return kNumberInflated; }
size_t NumberLocales() { return kNumberLocales; }
size_t NumberStrings() { return kNumberStrings; }
std::span<const uint16_t> NumberFirstRecord() { return kNumberFirstRecord; }

}  // namespace vesk::i18n::cldr
