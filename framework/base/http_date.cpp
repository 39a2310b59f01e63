/*
 * Converts between Unix seconds and HTTP date text with fixed English names, so no locale is
 * involved. Parsing makes one attempt per layout, each with a fresh scanner over the whole text;
 * the first layout that consumes it entirely hands its fields to Make, which checks the ranges and
 * counts the seconds. Formatting clamps, splits the seconds into day and time of day, and prints.
 */
#include "framework/base/http_date.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

namespace vesk {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads one fixed layout from the front of |s|; any mismatch clears |ok|.
struct scanner {
  // The unread rest of the input: a view, so the caller's text must outlive the scanner.
  std::string_view s;
  // Once cleared it stays cleared and later reads do nothing, which lets callers chain reads and
  // test done() once at the end.
  bool ok = true;

  void lit(std::string_view want) {
    if (ok && s.starts_with(want)) {
      s.remove_prefix(want.size());
    } else {
      ok = false;
    }
  }
  template <size_t N>
  int oneOf(const std::array<std::string_view, N>& names) {
    // Returns the index, so months come out zero-based: "Nov" gives 10, and Make adds the 1 back.
    for (size_t i = 0; ok && i < N; ++i) {
      if (s.starts_with(names[i])) {
        s.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok = false;
    return 0;
  }
  // Exactly |n| digits; with |space_pad| the first may be a space.
  int digits(size_t n, bool space_pad = false) {
    if (!ok || s.size() < n) {
      ok = false;
      return 0;
    }
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s[i];
      // The padding space counts as a leading zero: " 6" reads as 6, while two spaces fail on the
      // second.
      if (i == 0 && space_pad && c == ' ' && n > 1) continue;
      if (c < '0' || c > '9') {
        ok = false;
        return 0;
      }
      v = v * 10 + (c - '0');
    }
    s.remove_prefix(n);
    return v;
  }
  void clock(int& h, int& m, int& sec) {
    h = digits(2);
    lit(":");
    m = digits(2);
    lit(":");
    sec = digits(2);
  }
  // Leftover text is a mismatch too, so a trailing space after "GMT" is refused.
  bool done() const { return ok && s.empty(); }
};

std::optional<int64_t> Make(int year, int month0, int day, int h, int m, int s) {
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month0 + 1)),
                     std::chrono::day(static_cast<unsigned>(day))};
  // A leap second (60) is accepted and read as the last second of its minute.
  if (year < 1 || !ymd.ok() || h > 23 || m > 59 || s > 60) return std::nullopt;
  int64_t days = sys_days(ymd).time_since_epoch().count();
  return days * 86400 + h * 3600 + m * 60 + std::min(s, 59);
}

}  // namespace

std::string FormatHttpDate(int64_t unix_seconds) {
  using namespace std::chrono;
  constexpr int64_t kFirst = -62135596800;  // 0001-01-01T00:00:00Z
  constexpr int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  int64_t t = std::clamp(unix_seconds, kFirst, kLast);
  // Rounds towards minus infinity so that |rest| is not negative: -1 gives day -1 and rest 86399,
  // which is 23:59:59.
  int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  int64_t rest = t - days * 86400;
  sys_days d{std::chrono::days(days)};
  year_month_day ymd{d};
  weekday wd{d};
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[wd.c_encoding()],
                     static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                     static_cast<int>(ymd.year()), rest / 3600, rest / 60 % 60, rest % 60);
}

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  int h = 0, m = 0, s = 0;
  {  // Sun, 06 Nov 1994 08:49:37 GMT
    scanner sc{text};
    sc.oneOf(kDays);
    sc.lit(", ");
    int day = sc.digits(2);
    sc.lit(" ");
    int month = sc.oneOf(kMonths);
    sc.lit(" ");
    int year = sc.digits(4);
    sc.lit(" ");
    sc.clock(h, m, s);
    sc.lit(" GMT");
    // A layout that matches settles the result: if Make refuses the values, the other layouts are
    // not tried.
    if (sc.done()) return Make(year, month, day, h, m, s);
  }
  {  // Sunday, 06-Nov-94 08:49:37 GMT
    scanner sc{text};
    sc.oneOf(kLongDays);
    sc.lit(", ");
    int day = sc.digits(2);
    sc.lit("-");
    int month = sc.oneOf(kMonths);
    sc.lit("-");
    int yy = sc.digits(2);
    sc.lit(" ");
    sc.clock(h, m, s);
    sc.lit(" GMT");
    // 94 becomes 1994 and 37 becomes 2037.
    if (sc.done()) return Make(yy >= 69 ? 1900 + yy : 2000 + yy, month, day, h, m, s);
  }
  {  // Sun Nov  6 08:49:37 1994
    scanner sc{text};
    sc.oneOf(kDays);
    sc.lit(" ");
    int month = sc.oneOf(kMonths);
    sc.lit(" ");
    int day = sc.digits(2, /*space_pad=*/true);
    sc.lit(" ");
    sc.clock(h, m, s);
    sc.lit(" ");
    int year = sc.digits(4);
    if (sc.done()) return Make(year, month, day, h, m, s);
  }
  return std::nullopt;
}

}  // namespace vesk
