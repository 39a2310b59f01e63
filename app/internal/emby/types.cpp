/*
 * Derives labels, badges, clock texts and image choices from item and stream records, and converts
 * tick counts to durations. Each function works only from its arguments and keeps no state, so
 * calls need no order. Running times pass through TicksToDuration, where they are bounded, and
 * then FormatClock, which rounds them for display. Unknown values arrive as zero or blank; most
 * text helpers answer them with an empty string, which callers can take as nothing to show.
 */
#include "app/internal/emby/types.h"

#include <algorithm>
#include <array>

#include "framework/base/str_util.h"

namespace orvan::emby {

using vesk::TrimSpace;

std::chrono::nanoseconds TicksToDuration(int64_t ticks) {
  if (ticks <= 0) return std::chrono::nanoseconds(0);
  // A tick is 100 ns: lengths a server cannot mean saturate instead of wrapping.
  constexpr int64_t kMaxMicros = std::chrono::nanoseconds::max().count() / 1000;
  // Dividing before comparing keeps the check itself from overflowing; the largest int64 tick
  // count lands here and becomes the longest duration.
  if (ticks / 10 > kMaxMicros) return std::chrono::nanoseconds::max();
  // The last tick digit is dropped: 19 ticks give 1 microsecond, and 1 to 9 ticks give zero.
  return std::chrono::microseconds(ticks / 10);
}

std::string EffectiveVideoRange(const MediaStream& s) {
  std::string_view t = TrimSpace(s.VideoRangeType);
  if (!t.empty()) return std::string(t);
  return std::string(TrimSpace(s.VideoRange));
}

bool IsTextSubtitle(const MediaStream& s) {
  static constexpr std::array<std::string_view, 22> kText = {
      "ass", "jacosub", "microdvd", "mov_text", "mpl2", "pjs", "realtext", "sami", "smi", "srt", "ssa",
      "stl", "sub", "subrip", "subviewer", "text", "ttml", "tx3g", "utf8", "vplayer", "vtt", "webvtt"};
  static constexpr std::array<std::string_view, 15> kImage = {
      "bitmap", "cea_608", "cea_708", "dvb_subtitle", "dvb_teletext", "dvbsub", "dvd_subtitle", "dvdsub",
      "eia_608", "eia_708", "hdmv_pgs_subtitle", "pgs", "pgssub", "vobsub", "xsub"};
  if (s.Type != "Subtitle") return false;
  // The codec tables are lowercase and outrank the server's flag, so "PGSSUB" counts as pictures
  // even when flagged as text.
  std::string codec = vesk::ToLower(TrimSpace(s.Codec));
  if (std::find(kText.begin(), kText.end(), codec) != kText.end()) return true;
  if (std::find(kImage.begin(), kImage.end(), codec) != kImage.end()) return false;
  // This tests whether the flag was sent, not its value: a sent false ends the search here, while
  // an absent flag falls through to the guesses below.
  if (s.IsTextSubtitleStream) return *s.IsTextSubtitleStream;
  if (codec.empty()) return true;
  // For an unknown codec without a flag, a stream kept outside the video is taken as text, an
  // embedded one as pictures.
  return s.IsExternal;
}

// A non-blank DisplayTitle wins and is returned untrimmed. Otherwise the known parts are joined:
// language "eng", codec "ac3" and layout "5.1" give "ENG · AC3 · 5.1".
std::string Label(const MediaStream& s) {
  if (!TrimSpace(s.DisplayTitle).empty()) return s.DisplayTitle;
  std::vector<std::string> parts;
  if (!s.DisplayLanguage.empty()) {
    parts.push_back(s.DisplayLanguage);
  } else if (!s.Language.empty()) {
    parts.push_back(vesk::ToUpper(s.Language));
  }
  if (!s.Title.empty()) parts.push_back(s.Title);
  if (!s.Codec.empty()) parts.push_back(vesk::ToUpper(s.Codec));
  if (!s.ChannelLayout.empty()) parts.push_back(s.ChannelLayout);
  if (parts.empty()) return fmt::format("Track {}", s.Index);
  std::string out = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    out += " \u00b7 ";
    out += parts[i];
  }
  return out;
}

std::string EpisodeCode(const BaseItem& item) {
  if (item.Type != "Episode") return "";
  // Season 0 counts as unknown, so season 0, episode 7 gives "E07". Two digits are a minimum:
  // episode 100 gives "E100".
  if (item.ParentIndexNumber > 0 && item.IndexNumber > 0)
    return fmt::format("S{:02d}E{:02d}", item.ParentIndexNumber, item.IndexNumber);
  if (item.IndexNumber > 0) return fmt::format("E{:02d}", item.IndexNumber);
  return "";
}

std::vector<Person> DirectorPeople(const BaseItem& item) {
  std::vector<Person> out;
  for (const Person& p : item.People) {
    if (vesk::EqualFoldAscii(p.Type, "director") && !TrimSpace(p.Name).empty()) out.push_back(p);
  }
  return out;
}

std::vector<std::string> Directors(const BaseItem& item) {
  std::vector<std::string> out;
  // Built on DirectorPeople so that both lists match index by index, repeated names included.
  for (const Person& p : DirectorPeople(item)) out.push_back(p.Name);
  return out;
}

// Candidates run from the item's own backdrop to its series' primary image. Each tag is returned
// with the id of the item that owns it, so the two must change together.
ImageRef BackdropImageInfo(const BaseItem& item) {
  if (!item.BackdropImageTags.empty() && !item.BackdropImageTags[0].empty())
    return {item.ID, item.BackdropImageTags[0]};
  if (!item.ParentBackdropItemID.empty() && !item.ParentBackdropTags.empty() && !item.ParentBackdropTags[0].empty())
    return {item.ParentBackdropItemID, item.ParentBackdropTags[0]};
  for (const char* kind : {"Thumb", "Primary"}) {
    auto it = item.ImageTags.find(kind);
    if (it != item.ImageTags.end() && !it->second.empty()) return {item.ID, it->second};
  }
  if (!item.SeriesID.empty() && !item.SeriesPrimaryImageTag.empty()) return {item.SeriesID, item.SeriesPrimaryImageTag};
  return {};
}

std::chrono::nanoseconds RemainingDuration(const BaseItem& item) {
  // Raising a negative position to 0 keeps the subtraction below from exceeding the running time
  // or overflowing.
  const int64_t pos = std::max<int64_t>(item.UserData.PlaybackPositionTicks, 0);
  if (item.RunTimeTicks <= pos) return std::chrono::nanoseconds(0);
  return TicksToDuration(item.RunTimeTicks - pos);
}

std::string FormatRemaining(const BaseItem& item) {
  if (item.RunTimeTicks <= 0) return "";
  auto left = RemainingDuration(item);
  if (left <= std::chrono::nanoseconds(0)) return "";
  return FormatClock(left);
}

double ProgressRatio(const BaseItem& item) {
  if (item.RunTimeTicks <= 0 || item.UserData.PlaybackPositionTicks <= 0) return 0;
  double r = static_cast<double>(item.UserData.PlaybackPositionTicks) / static_cast<double>(item.RunTimeTicks);
  // A position past the end gives 1.
  return std::clamp(r, 0.0, 1.0);
}

std::string PremiereShort(const BaseItem& item) {
  std::string_view d = TrimSpace(item.PremiereDate);
  // Server dates read "2021-03-04T00:00:00.0000000Z"; the day is enough.
  if (d.size() >= 10 && d[4] == '-' && d[7] == '-') return std::string(d.substr(0, 10));
  if (item.ProductionYear > 0) return fmt::format("{}", item.ProductionYear);
  return "";
}

std::string ResolutionBadge(const BaseItem& item) {
  int64_t w = item.Width, h = item.Height;
  if (w <= 0 && h <= 0) {
    for (const MediaSource& src : item.MediaSources) {
      for (const MediaStream& s : src.MediaStreams) {
        if (s.Type == "Video" && (s.Width > 0 || s.Height > 0)) {
          w = s.Width;
          h = s.Height;
          // Leaves only the inner loop; the check after it ends the search through the sources.
          break;
        }
      }
      if (w > 0 || h > 0) break;
    }
  }
  if (w <= 0 && h <= 0) return "";
  // Wide films are letterboxed: judge by width as well as height.
  if (w >= 3200 || h >= 2000) return "4K";
  // Either dimension is enough: 1920x800 passes by width, 1440x1080 by height.
  if (w >= 1800 || h >= 1000) return "1080p";
  if (w >= 1200 || h >= 700) return "720p";
  return "SD";
}

std::vector<std::string> StudioNames(const BaseItem& item) {
  std::vector<std::string> out;
  for (const NameIDPair& s : item.Studios) {
    if (!TrimSpace(s.Name).empty()) out.push_back(s.Name);
  }
  return out;
}

std::string SubtitleLine(const BaseItem& item) {
  std::vector<std::string> parts;
  if (item.ProductionYear > 0) parts.push_back(fmt::format("{}", item.ProductionYear));
  if (!TrimSpace(item.OfficialRating).empty()) parts.push_back(std::string(TrimSpace(item.OfficialRating)));
  if (item.RunTimeTicks > 0) parts.push_back(FormatClock(TicksToDuration(item.RunTimeTicks)));
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += " \u00b7 ";
    out += p;
  }
  return out;
}

std::string FormatClock(std::chrono::nanoseconds d) {
  int64_t ns = std::max<int64_t>(d.count(), 0);
  int64_t secs = ns / 1'000'000'000;
  // Rounding before the split lets the carry travel: 59.5 s becomes "1:00". Testing the remainder,
  // rather than adding half a second first, cannot overflow on the saturated maximum from
  // TicksToDuration.
  if (ns % 1'000'000'000 >= 500'000'000) ++secs;  // Halves away from zero.
  int64_t h = secs / 3600, m = (secs % 3600) / 60, s = secs % 60;
  if (h == 0) return fmt::format("{}:{:02d}", m, s);
  return fmt::format("{}:{:02d}:{:02d}", h, m, s);
}

std::string FormatBytes(int64_t bytes) {
  if (bytes <= 0) return "";
  // Units are powers of 1024: 536870912 bytes give "512 MB".
  if (bytes < 1073741824) return fmt::format("{:.0f} MB", static_cast<double>(bytes) / 1048576.0);
  return fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1073741824.0);
}

std::string FormatBitrate(int64_t bps) {
  if (bps <= 0) return "";
  // Units are powers of 1000, and kbps is cut rather than rounded, so 999,999 gives "999 kbps",
  // not "1000 kbps".
  if (bps < 1'000'000) return fmt::format("{} kbps", bps / 1000);
  return fmt::format("{:.1f} Mbps", static_cast<double>(bps) / 1e6);
}

}  // namespace orvan::emby
