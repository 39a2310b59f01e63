// The built-in CLDR tables (generated into cldr_tables.inc by gen/gen.sh).
#ifndef FRAMEWORK_I18N_CLDR_DATA_H_
#define FRAMEWORK_I18N_CLDR_DATA_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/i18n/plural.h"

namespace vesk::i18n::cldr {

using PluralFn = Plural (*)(const Operands&);
struct PluralKey { const char* tag; int form; };
struct TagPair { const char* tag; const char* parent; };
struct WeekEntry { const char* region; int day; };
struct HourEntry { const char* key; char symbol; };

// Sorted by tag in byte order.
std::span<const PluralKey> CardinalKeys();
std::span<const PluralKey> OrdinalKeys();
std::span<const PluralFn> CardinalForms();
std::span<const PluralFn> OrdinalForms();
std::span<const TagPair> ParentLocales();
std::span<const WeekEntry> FirstDays();
std::span<const HourEntry> HourCycles();

// The raw DEFLATE number table and its layout.
std::span<const unsigned char> NumberTable();
std::span<const size_t, 5> NumberSections();
size_t NumberInflated();
size_t NumberLocales();
size_t NumberStrings();
std::span<const uint16_t> NumberFirstRecord();

}  // namespace vesk::i18n::cldr

#endif  // FRAMEWORK_I18N_CLDR_DATA_H_
