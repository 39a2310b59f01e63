// Display formatters: the one-line texts that cards, pages, the player and the
// settings show for durations, dates, counts, people, streams and qualities.
#include <time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/emby/types.h"
#include "framework/base/numbers.h"
#include "framework/base/str_util.h"

namespace orvan::app {
namespace {

// Set between parts by join only; both languages use the same separator.
constexpr std::string_view kDot = " \u00b7 ";

// A separator goes in only once out holds text, so an empty first part leaves no leading dot, but
// an empty later part would leave a dangling one. The callers therefore push only non-empty parts.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += kDot;
    out += p;
  }
  return out;
}

// Fills the caller's own struct, so no static buffer is shared between threads. The two platform
// calls take their arguments in opposite order and report success differently: zero on Windows, a
// non-null pointer elsewhere.
bool localTime(std::chrono::system_clock::time_point t, struct tm* out) {
  time_t secs = std::chrono::system_clock::to_time_t(t);
#ifdef _WIN32
  return localtime_s(out, &secs) == 0;
#else
  return localtime_r(&secs, out) != nullptr;
#endif
}

// month must already be 1 to 12, since it indexes the table. Leap years follow the Gregorian rule:
// 2024 and 2000 give 29 days for February, while 1900, divisible by 100 but not by 400, gives 28.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return 29;
  return kDays[month - 1];
}

// Position in the table carries meaning: fmtQualityChoice takes row 0 for automatic and row 1 for
// direct play. Both store bitrate 0, so the bitrate can't tell them apart.
struct qualityRow {
  std::string_view en, zh;
  int64_t bitrate;
};
// Display order; the bitrate is what the settings store for an "hls" choice.
constexpr std::array<qualityRow, 6> kQualities = {{
    {"Auto (Match Speed)", "自动（按网速匹配）", 0},
    {"Original (Direct Play)", "原画直连", 0},
    {"4K \u00b7 40 Mbps", "4K \u00b7 40 Mbps", 40'000'000},
    {"1080p \u00b7 15 Mbps", "1080p \u00b7 15 Mbps", 15'000'000},
    {"1080p \u00b7 8 Mbps", "1080p \u00b7 8 Mbps", 8'000'000},
    {"720p \u00b7 4 Mbps", "720p \u00b7 4 Mbps", 4'000'000},
}};

}  // namespace

// Cuts down to whole units and never rounds up: 54,000,000,000 ticks are 90 minutes and read "1h
// 30m". Zero or less gives an empty string, which fmtSubtitleLine and fmtRemaining take as "leave
// this out".
std::string App::fmtRuntime(int64_t ticks) {
  if (ticks <= 0) return "";
  // TicksToDuration saturates: a running time no server can mean must not wrap.
  auto d = emby::TicksToDuration(ticks);
  int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(d).count();
  // Under a minute the text falls back to seconds, so even 5 ticks read "0s" and a positive
  // running time still gets a text.
  if (minutes <= 0) {
    int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return trf("%ds", "%d秒", secs);
  }
  // Hours are not folded into days, and a zero half is dropped: 60 minutes read "1h", not "1h 0m".
  int64_t h = minutes / 60, m = minutes % 60;
  if (h > 0 && m > 0) return trf("%dh %dm", "%d小时%d分钟", h, m);
  if (h > 0) return trf("%dh", "%d小时", h);
  return trf("%dm", "%d分钟", m);
}

// Blank unless playback has started and more than a minute is left; the wording of the time itself
// comes from fmtRuntime.
std::string App::fmtRemaining(const emby::BaseItem& item) {
  int64_t total = item.RunTimeTicks, pos = item.UserData.PlaybackPositionTicks;
  if (total <= 0 || pos <= 0) return "";
  int64_t left = total - pos;  // Both positive: cannot overflow.
  // This also catches a position past the end: a total of 120 s at position 200 s leaves -80 s.
  // Exactly 60 s is blank too, so the shortest text is "1m left".
  if (left <= 60 * emby::kTicksPerSecond) return "";
  std::string text = fmtRuntime(left);
  if (text.empty()) return "";
  return trf("%s left", "剩余 %s", text);
}

// Reads only the leading YYYY-MM-DD and ignores what follows, so a time or zone suffix never moves
// the day. Anything that isn't a real calendar day gives an empty string.
std::string App::fmtPremiere(const emby::BaseItem& item) {
  std::string_view v = item.PremiereDate;
  // Must come first: the indexing and slicing below rely on ten bytes being there.
  if (v.size() < 10) return "";
  if (v[4] != '-' || v[7] != '-') return "";
  const auto y = vesk::ParseDigits<int>(v.substr(0, 4)), mo = vesk::ParseDigits<int>(v.substr(5, 2)),
             d = vesk::ParseDigits<int>(v.substr(8, 2));
  if (!y || !mo || !d) return "";
  const int year = *y, month = *mo, day = *d;
  // The order matters: the month is checked before daysInMonth uses it as an index.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return "";
  if (isZHPeek()) return trf("%d年%d月%d日", "%d年%d月%d日", year, month, day);
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The year is padded to four digits, so "0033-01-01" reads "Jan 1, 0033".
  return fmt::sprintf("%s %d, %04d", kMonths[month - 1], day, year);
}

// An episode shows its code, series and running time; any other type shows year, running time and
// rating. Parts without a value are left out, so the result may be empty.
std::string App::fmtSubtitleLine(const emby::BaseItem& item) {
  std::vector<std::string> parts;
  bool episode = item.Type == "Episode";
  if (episode) {
    std::string code = emby::EpisodeCode(item);
    if (!code.empty()) parts.push_back(std::move(code));
    if (!item.SeriesName.empty()) parts.push_back(item.SeriesName);
  } else if (item.ProductionYear > 0) {
    parts.push_back(std::to_string(item.ProductionYear));
  }
  std::string runtime = fmtRuntime(item.RunTimeTicks);
  if (!runtime.empty()) parts.push_back(std::move(runtime));
  if (!episode && !item.OfficialRating.empty()) parts.push_back(item.OfficialRating);
  return join(parts);
}

// Uses the machine's local time zone and leaves out the year; a time that can't be converted gives
// an empty string.
std::string App::fmtHomeDate(std::chrono::system_clock::time_point t) {
  struct tm lt {};
  if (!localTime(t, &lt)) return "";
  static constexpr std::array<std::string_view, 7> kWeekdaysZH = {"星期日", "星期一", "星期二", "星期三",
                                                                  "星期四", "星期五", "星期六"};
  static constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                                "Thursday", "Friday", "Saturday"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  // tm_wday counts from Sunday as 0 and tm_mon from January as 0, which fixes the order of the
  // tables. The Chinese text prints the month as a number and so adds 1.
  int wday = lt.tm_wday, mon = lt.tm_mon;
  if (wday < 0 || wday > 6 || mon < 0 || mon > 11) return "";
  if (isZHPeek()) return fmt::sprintf("%d月%d日 %s", mon + 1, lt.tm_mday, kWeekdaysZH[wday]);
  return fmt::sprintf("%s, %s %d", kWeekdays[wday], kMonths[mon], lt.tm_mday);
}

// A failed conversion counts as hour 0 and gets the late-night greeting.
std::string App::fmtGreeting(std::chrono::system_clock::time_point t) {
  struct tm lt {};
  int hour = localTime(t, &lt) ? lt.tm_hour : 0;
  // Each test needs only its upper bound because the earlier ones have returned: 4:59 is still
  // late night, 5:00 is morning.
  if (hour < 5) return tr("Late Night Cinema", "深夜影院");
  if (hour < 12) return tr("Good Morning", "早上好");
  if (hour < 18) return tr("Good Afternoon", "下午好");
  return tr("Good Evening", "晚上好");
}

// Known kinds get a translated name whatever r.Title holds; the rest show r.Title as it stands,
// never as a format string.
std::string App::fmtRouteTitle(const route& r) {
  if (r.Kind == "home") return tr("Home", "首页");
  if (r.Kind == "genres") return tr("Genres", "类型");
  if (r.Kind == "search") return tr("Search", "搜索");
  if (r.Kind == "library" && r.ID == "__collections__") return tr("Collections", "合集");
  if (r.Kind == "favorites") return tr("Favorites", "收藏");
  if (r.Kind == "genre_detail") {
    // An empty key means no genre is open, and the route's own title is used instead.
    genreCardData g = genreDetailActive.Peek();
    if (!g.Key.empty()) return genreDisplayName(g);
  }
  return r.Title;
}

// Only English has a singular, so the Chinese branch returns before the test for 1. Zero takes the
// plural.
std::string App::fmtTitleCount(int64_t n) {
  if (isZHPeek()) return fmt::sprintf("共 %d 项", n);
  if (n == 1) return "1 TITLE";
  return fmt::sprintf("%d TITLES", n);
}

std::string App::fmtResultCount(int64_t n) {
  if (isZHPeek()) return fmt::sprintf("共 %d 个结果", n);
  if (n == 1) return "1 RESULT";
  return fmt::sprintf("%d RESULTS", n);
}

// Trimming only decides whether a role is present; the role is returned with its spaces. Without
// one, the type stands in, translated for Chinese if the table has it.
std::string App::fmtPersonRole(const emby::Person& p) {
  if (!vesk::TrimSpace(p.Role).empty()) return p.Role;
  if (!isZHPeek()) return p.Type;
  struct row {
    std::string_view type, zh;
  };
  static constexpr row kTypes[] = {{"actor", "演员"},       {"writer", "编剧"},   {"composer", "配乐"},
                                   {"director", "导演"},    {"producer", "制片人"}, {"gueststar", "客串"}};
  // The table's keys are lower case, so " WRITER " must become "writer" to match.
  std::string key = vesk::ToLower(vesk::TrimSpace(p.Type));
  for (const auto& r : kTypes) {
    if (key == r.type) return std::string(r.zh);
  }
  return p.Type;
}

// Unlike fmtPersonRole this matches case exactly: "movie" comes back unchanged even in Chinese.
std::string App::fmtItemType(std::string_view type) {
  if (!isZHPeek()) return std::string(type);
  struct row {
    std::string_view type, zh;
  };
  static constexpr row kTypes[] = {{"Movie", "电影"},  {"Video", "视频"},  {"Season", "季"},
                                   {"Series", "剧集"}, {"BoxSet", "合集"}, {"Folder", "文件夹"},
                                   {"Episode", "单集"}, {"MusicAlbum", "专辑"}};
  for (const auto& r : kTypes) {
    if (type == r.type) return std::string(r.zh);
  }
  return std::string(type);
}

std::string App::fmtPlayMethod(std::string_view method) {
  if (method == "Transcode") return tr("Transcode", "转码播放");
  if (method == "DirectPlay") return tr("Direct Play", "直接播放");
  if (method == "DirectStream") return tr("Direct Stream", "直接串流");
  return std::string(method);
}

// The server's display title wins, trimmed; one made only of spaces counts as absent.
std::string App::fmtStreamLabel(const emby::MediaStream& s) {
  std::string_view title = vesk::TrimSpace(s.DisplayTitle);
  if (!title.empty()) return std::string(title);
  // The joined parts are the item model's own label; only the fallback is
  // the application's bilingual text.
  if (s.DisplayLanguage.empty() && s.Language.empty() && s.Title.empty() && s.Codec.empty() &&
      s.ChannelLayout.empty())
    return trf("Track %d", "轨道 %d", s.Index);
  return emby::Label(s);
}

// Joins title, language, codec and one flag, in that order. The track's number is used only when
// none of them gives a part.
std::string App::fmtMPVTrackLabel(const mpv::Track& t) {
  std::vector<std::string> parts;
  std::string title(vesk::TrimSpace(t.Title));
  if (!title.empty()) parts.push_back(title);
  std::string lang = vesk::ToUpper(vesk::TrimSpace(t.Lang));
  // Skips a language the title already shows: "ENGLISH STEREO" contains "ENG". The comparison is
  // in upper case on both sides.
  if (!lang.empty() && (title.empty() || vesk::ToUpper(title).find(lang) == std::string::npos)) {
    parts.push_back(std::move(lang));
  }
  if (!t.Codec.empty() && t.Type != "video") parts.push_back(vesk::ToUpper(t.Codec));
  // External outranks Default, so a track with both flags shows only the first.
  if (t.External) {
    parts.push_back(tr("External", "外挂"));
  } else if (t.Default) {
    parts.push_back(tr("Default", "默认"));
  }
  if (parts.empty()) return trf("Track #%d", "轨道 #%d", t.ID);
  return join(parts);
}

std::vector<std::string> App::qualityChoices() {
  std::vector<std::string> out;
  for (const auto& q : kQualities) out.push_back(tr(q.en, q.zh));
  return out;
}

// Direct mode ignores the bitrate. In other modes the bitrate must equal a row's exactly, so
// 6,000,000 stays at the automatic row.
std::string App::fmtQualityChoice(std::string_view play_mode, int64_t max_bitrate) {
  const qualityRow* row = &kQualities[0];
  if (play_mode == "direct") {
    row = &kQualities[1];
  } else {
    // Starts past the two rows with bitrate 0; otherwise a stored 0 would end on the direct-play
    // row.
    for (size_t i = 2; i < kQualities.size(); ++i) {
      if (kQualities[i].bitrate == max_bitrate) row = &kQualities[i];
    }
  }
  return tr(row->en, row->zh);
}

// An empty speed text means there is no measurement to show, and each branch then has its own
// wording.
std::string App::fmtNetworkSummary(const emby::NetworkProfile& p) {
  std::string speed = emby::FormatBandwidthMbps(p.MeasuredBps);
  if (p.IsLAN) {
    if (!speed.empty()) return trf("LAN \u00b7 %s (Direct Play preferred)", "局域网 \u00b7 %s（优先直连）", speed);
    return tr("LAN \u00b7 Direct Play preferred", "局域网 \u00b7 优先直连");
  }
  if (!speed.empty()) return trf("Remote \u00b7 %s", "远程网络 \u00b7 %s", speed);
  return tr("Remote \u00b7 Measuring speed\u2026", "远程网络 \u00b7 待测速");
}

// Falls back to the other language's name when the current one is empty; with both empty the
// result is empty.
std::string App::genreDisplayName(const genreCardData& g) {
  const std::string& mine = isZHPeek() ? g.NameZH : g.NameEN;
  const std::string& other = isZHPeek() ? g.NameEN : g.NameZH;
  return mine.empty() ? other : mine;
}

}  // namespace orvan::app
