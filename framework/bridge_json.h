// How points in time and durations cross the page bridge: a time as RFC 3339
// text in UTC with as many fraction digits as it needs ("2026-12-20T10:00:00Z",
// "2026-12-20T10:00:00.5Z"), a duration as its whole number of nanoseconds.
#ifndef FRAMEWORK_BRIDGE_JSON_H_
#define FRAMEWORK_BRIDGE_JSON_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/json_fields.h"

namespace vesk {

// The RFC 3339 text of |t|; none for a year outside 0 to 9999.
std::optional<std::string> formatRFC3339(std::chrono::system_clock::time_point t);

}  // namespace vesk

namespace vesk::json {

template <>
struct Codec<std::chrono::system_clock::time_point> {
  using Time = std::chrono::system_clock::time_point;
  template <class J>
  static bool Decode(J& j, Time& out, DecodeState& st) {
    if (!j.is_string()) return st.Fail(fmt::format("want RFC 3339 time text, got {}", internal::TypeName(j)));
    return Read(*j.template get_ptr<const std::string*>(), out, st);
  }
  static OrderedJson Encode(const Time& t);
  static bool Empty(const Time& t) { return t == Time{}; }

 private:
  static bool Read(std::string_view text, Time& out, DecodeState& st);
};

// A point in time keys a map by its RFC 3339 text.
template <>
struct KeyText<std::chrono::system_clock::time_point> {
  static constexpr bool kDefined = true;
  static std::string Write(const std::chrono::system_clock::time_point& t) {
    return Codec<std::chrono::system_clock::time_point>::Encode(t).get<std::string>();
  }
  static bool Read(std::string_view text, std::chrono::system_clock::time_point& out, DecodeState& st) {
    const Json j = std::string(text);
    return Codec<std::chrono::system_clock::time_point>::Decode(j, out, st);
  }
};

template <>
struct Codec<std::chrono::nanoseconds> {
  template <class J>
  static bool Decode(J& j, std::chrono::nanoseconds& out, DecodeState& st) {
    int64_t n = 0;
    if (!Codec<int64_t>::Decode(j, n, st)) return false;
    out = std::chrono::nanoseconds(n);
    return true;
  }
  static OrderedJson Encode(std::chrono::nanoseconds d) { return static_cast<int64_t>(d.count()); }
  static bool Empty(std::chrono::nanoseconds d) { return d.count() == 0; }
};

}  // namespace vesk::json

#endif  // FRAMEWORK_BRIDGE_JSON_H_
