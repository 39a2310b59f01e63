// Conversions between the program's UTF-8 text and the UTF-16 of Win32's wide
// calls, identifiers in their text form and the error of a failed COM call. Pure
// code, used by the Windows glue and tested on every platform.
//
// THREAD-SAFETY: every function here is safe on any thread.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_WIDE_H_
#define FRAMEWORK_INTERNAL_WINDOWS_WIDE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"

namespace vesk::windows {

// UTF-16 units of |s| with no inner NUL: U+0000 is dropped, characters above
// U+FFFF become surrogate pairs and invalid UTF-8 becomes U+FFFD. c_str() of the
// result is the NUL-terminated wide argument.
std::u16string u16(std::string_view s);
// The same units; size() leaves the terminating NUL out.
inline std::u16string utf16Units(std::string_view s) { return u16(s); }

// The text of a NUL-terminated wide string, pairs joined and lone surrogates
// turned into U+FFFD; null gives "".
std::string wstr(const char16_t* p);
// As wstr, but reads at most |max| units: for strings from other processes that
// may lack their NUL.
std::string wstrBounded(const char16_t* p, size_t max);
// The units of |units| up to the first 0 unit as UTF-8, with the rules of wstr.
std::string fromUnits(std::u16string_view units);

// Code points of |units| up to the first 0 unit or the end. A lead surrogate
// followed by a trail gives one code point; any other unit, a lone surrogate
// included, is taken as its own value.
std::vector<char32_t> utf16Decode(std::span<const char16_t> units);

// A 16-byte interface or class identifier in the layout of the system's GUID.
struct Guid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  std::array<uint8_t, 8> Data4{};
  friend bool operator==(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (either case). Given constant,
// well-formed text only: a character that is no hexadecimal digit counts as 0.
Guid guid(std::string_view text);

// "vesk: <operation> failed (HRESULT 0x%08x)".
Error hresultError(std::string_view operation, int32_t hr);

// The pieces of a NUL-separated list (the shape of GetUserPreferredUILanguages'
// answer), empty pieces skipped.
std::vector<std::string> splitMultiString(std::u16string_view buffer);

// One buffer of the names, each NUL-terminated with inner NULs dropped, then one
// more NUL: the argument of SetProcessPreferredUILanguages.
std::u16string joinMultiString(const std::vector<std::string>& names);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_WIDE_H_
