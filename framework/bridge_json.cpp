/*
 * Writes time points as RFC 3339 text for the page bridge and reads them back through
 * parseRFC3339. A year that the text form cannot hold is none from formatRFC3339 and becomes an
 * EncodeError in Encode.
 */
#include "framework/bridge_json.h"

#include "framework/updater.h"

namespace vesk {

std::optional<std::string> formatRFC3339(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor, not truncation, keeps the time of day non-negative before 1970: -1 ns falls on
  // 1969-12-31 at 23:59:59.999999999.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const int y = static_cast<int>(ymd.year());
  if (y < 0 || y > 9999) return std::nullopt;
  const auto ns = duration_cast<nanoseconds>(t - day).count();
  const int64_t secs = ns / 1'000'000'000;
  int64_t frac = ns % 1'000'000'000;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, static_cast<unsigned>(ymd.month()),
                                static_cast<unsigned>(ymd.day()), secs / 3600, secs / 60 % 60, secs % 60);
  if (frac != 0) {
    // Padding to nine digits keeps the place value: 250 ns gives ".00000025". A nonzero |frac|
    // guarantees that the trimming stops.
    std::string digits = fmt::format("{:09}", frac);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  out += "Z";
  return out;
}

}  // namespace vesk

namespace vesk::json {

OrderedJson Codec<std::chrono::system_clock::time_point>::Encode(const Time& t) {
  std::optional<std::string> text = formatRFC3339(t);
  if (!text) throw EncodeError("json: a time outside the years 0 to 9999 has no RFC 3339 form");
  return *text;
}

bool Codec<std::chrono::system_clock::time_point>::Read(std::string_view text, Time& out, DecodeState& st) {
  std::optional<Time> t = parseRFC3339(text);
  if (!t) return st.Fail("want RFC 3339 time text");
  out = *t;
  return true;
}

}  // namespace vesk::json
