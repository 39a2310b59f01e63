// Readers of the texts Windows gives for the user's regional settings and the
// executable's version resource. Every failure yields the documented fallback,
// never an error and never a read past the given bytes.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_LOCALE_TEXT_H_
#define FRAMEWORK_INTERNAL_WINDOWS_LOCALE_TEXT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::windows {

// LOCALE_IFIRSTDAYOFWEEK (0 Monday … 6 Sunday) as 0 Sunday … 6 Saturday; -1
// when the text is no number from 0 to 6.
int64_t firstWeekday(std::string_view text);

// 12 or 24 from the first h or H of LOCALE_STIMEFORMAT outside quoted literal
// text, 0 when there is none.
int64_t hourCycle(std::string_view format);

// The "\StringFileInfo\" key of the first translation ("%04x%04x": language then
// code page) from the bytes of "\VarFileInfo\Translation", or "040904b0" when
// they hold less than one entry.
std::string translationKey(std::span<const uint8_t> translation);

// A version-resource string value of |units| units as VerQueryValueW returns it:
// up to its NUL or its length, whichever comes first; "" for none.
std::string versionValue(const char16_t* value, size_t units);

// True when |next| equals the previous list in order.
bool sameLanguages(const std::vector<std::string>& prev, const std::vector<std::string>& next);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_LOCALE_TEXT_H_
