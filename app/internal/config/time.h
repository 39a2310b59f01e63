// A wall-clock instant with the zone offset it was written in, as the settings
// file keeps points in time: RFC 3339 text with fractional seconds as needed
// ("2024-05-01T20:15:03.25+02:00"). The default value is the zero time, written
// "0001-01-01T00:00:00Z".
#ifndef APP_INTERNAL_CONFIG_TIME_H_
#define APP_INTERNAL_CONFIG_TIME_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/error.h"
#include "framework/base/json_fields.h"

namespace orvan::config {

class Time {
 public:
  Time() = default;
  // The current time in the local zone.
  static Time Now();
  static Time FromUnix(int64_t sec, int32_t nsec, int32_t offset_sec = 0);
  static Time FromSystem(std::chrono::system_clock::time_point t, int32_t offset_sec = 0);
  static vesk::Result<Time> ParseRFC3339(std::string_view text);

  bool IsZero() const { return sec_ == kZeroSec && nsec_ == 0; }
  int64_t UnixSeconds() const { return sec_; }
  int32_t Nanoseconds() const { return nsec_; }
  int32_t OffsetSeconds() const { return offset_; }
  std::string FormatRFC3339() const;

  // The same instant, whatever the offset.
  friend bool operator==(const Time& a, const Time& b) { return a.sec_ == b.sec_ && a.nsec_ == b.nsec_; }
  friend bool operator<(const Time& a, const Time& b) {
    return a.sec_ != b.sec_ ? a.sec_ < b.sec_ : a.nsec_ < b.nsec_;
  }

 private:
  // Seconds from 1970-01-01T00:00:00Z to 0001-01-01T00:00:00Z.
  static constexpr int64_t kZeroSec = -62135596800;
  int64_t sec_ = kZeroSec;
  int32_t nsec_ = 0;
  int32_t offset_ = 0;
};

}  // namespace orvan::config

namespace vesk::json {
template <>
struct Codec<orvan::config::Time> {
  template <class J>
  static bool Decode(J& j, orvan::config::Time& out, DecodeState& st) {
    if (!j.is_string()) return st.Fail("want RFC 3339 time text");
    auto t = orvan::config::Time::ParseRFC3339(*j.template get_ptr<const std::string*>());
    if (!t) return st.Fail(t.error().Message());
    out = *t;
    return true;
  }
  static OrderedJson Encode(const orvan::config::Time& t) { return t.FormatRFC3339(); }
  static bool Empty(const orvan::config::Time&) { return false; }
};
}  // namespace vesk::json

#endif  // APP_INTERNAL_CONFIG_TIME_H_
