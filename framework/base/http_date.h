// HTTP dates (Last-Modified, If-Modified-Since, If-Range): written in the
// IMF-fixdate form, read in any of the three forms a recipient must accept.
#ifndef FRAMEWORK_BASE_HTTP_DATE_H_
#define FRAMEWORK_BASE_HTTP_DATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// "Sun, 06 Nov 1994 08:49:37 GMT" for seconds since 1970 (UTC); years outside
// 0001 to 9999 are clamped to those ends.
std::string FormatHttpDate(int64_t unix_seconds);

// Seconds since 1970 of "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94
// 08:49:37 GMT" (a two-digit year from 69 on is 19xx, else 20xx) or "Sun Nov  6
// 08:49:37 1994"; none for anything else, an impossible calendar date or time
// included. The day name is not checked against the date.
std::optional<int64_t> ParseHttpDate(std::string_view text);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_HTTP_DATE_H_
