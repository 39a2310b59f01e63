/*
 * Holds the rules of a play session that need no window or network: option choice, time
 * conversion, server reports and window geometry. Session times are nanoseconds and the server's
 * are ticks of 100 ns, so positions pass through the conversions before a report is filled from a
 * shared base. The geometry functions first normalize the aspect and replace an unusable work
 * area, then fit a box, apply minimum sizes and round last. Integer sums on window coordinates
 * saturate and doubles are checked before they are cast, so extreme input gives a bounded number.
 * Only the map of loaded subtitle paths takes a lock.
 */
#include "app/internal/app/player_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <tuple>
#include <utility>

#include "framework/ui/bindings.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// Beyond 2^53 a double no longer holds every whole number; no screen is that big.
constexpr double kMaxDimension = 9007199254740992.0;

// A sum can overflow only when both numbers have the same sign, so the sign of |b| tells which end
// was passed: the largest value plus 1 stays the largest value.
int64_t satAdd(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMax : kMin;
  return out;
}

// Here the sign works the other way, since taking away a negative number goes up: 0 minus the
// smallest value gives the largest.
int64_t satSub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kMax : kMin;
  return out;
}

// Truncation toward zero of a double that may be anything.
int64_t truncToInt64(double v) {
  if (std::isnan(v)) return 0;
  // Casting a double outside the int64 range is undefined. The bound sits a little below 2^63,
  // about 9.22e18, so values in that narrow gap saturate too.
  if (v >= 9.2e18) return kMax;
  if (v <= -9.2e18) return kMin;
  return static_cast<int64_t>(v);
}

const Rectangle kFallbackArea{0, 0, 1440, 900};

// Width and height fitted to |aspect| inside limits, then given minimums.
struct sizeRule {
  double min_w, min_h;
};

std::pair<double, double> applyMinimums(double w, double h, double aspect, sizeRule r) {
  if (w < r.min_w) {
    w = r.min_w;
    h = r.min_w / aspect;
  }
  if (h < r.min_h) {
    h = r.min_h;
    w = r.min_h * aspect;
  }
  return {w, h};
}

struct refitRule {
  double floor_w, floor_h;  // the current size counts at least this much
  double limit_share;       // of the work area
  sizeRule mins;
};

// Changes the shape while keeping the surface and the centre: the width is the root of surface
// times aspect. 1280 × 720 at aspect 1 becomes 960 × 960; in a 1440 × 900 area with a share of
// 0.86 the height limit of 774 then makes it 774 × 774.
Rectangle refit(const Rectangle& bounds, Rectangle area, double aspect, refitRule rule) {
  aspect = normalizeAspect(aspect);
  if (!usableWorkArea(area)) area = kFallbackArea;
  const double cw = std::max(static_cast<double>(bounds.Width), rule.floor_w);
  const double ch = std::max(static_cast<double>(bounds.Height), rule.floor_h);
  double w = std::sqrt(cw * ch * aspect);
  double h = w / aspect;
  const double lim_w = rule.limit_share * static_cast<double>(area.Width);
  const double lim_h = rule.limit_share * static_cast<double>(area.Height);
  // Each cut shrinks both sides, so the height cut can't push the width back over its limit. The
  // minimums come after both and take precedence over the limits.
  if (w > lim_w) {
    w = lim_w;
    h = w / aspect;
  }
  if (h > lim_h) {
    h = lim_h;
    w = h * aspect;
  }
  std::tie(w, h) = applyMinimums(w, h, aspect, rule.mins);
  Rectangle out;
  out.Width = roundDimension(w);
  out.Height = roundDimension(h);
  // Old centre minus half the new width: X 100 and width 1280 refitted to 774 gives 100 + 640 -
  // 387 = 353.
  out.X = satSub(satAdd(bounds.X, bounds.Width / 2), out.Width / 2);
  out.Y = satSub(satAdd(bounds.Y, bounds.Height / 2), out.Height / 2);
  // From here only the position changes, not the size: the left and top edges are moved in first,
  // then the right and bottom ones.
  out.X = std::max(out.X, area.X);
  out.Y = std::max(out.Y, area.Y);
  const int64_t right = satAdd(area.X, area.Width), bottom = satAdd(area.Y, area.Height);
  if (satAdd(out.X, out.Width) > right) out.X = satSub(right, out.Width);
  if (satAdd(out.Y, out.Height) > bottom) out.Y = satSub(bottom, out.Height);
  return out;
}

}  // namespace

bool playerSession::supportsTranscodeQuality() const {
  if (Standalone || !Client) return false;
  const std::string kind = Client->ServerType();
  return kind != "webdav" && kind != "smb" && kind != "local";
}

void playerSession::setLoadedSubPath(int64_t index, const std::string& path) {
  if (path.empty()) return;
  // The map is created with the first stored path, so until then the pointer is null and lookups
  // return an empty string. A second path for the same index replaces the first.
  if (!loadedSubPaths) loadedSubPaths = std::make_shared<syncedSubPaths>();
  std::unique_lock lock(loadedSubPaths->mu);
  loadedSubPaths->paths[index] = path;
}

std::string playerSession::loadedSubPath(int64_t index) const {
  // Read once: the UI thread may install the map meanwhile.
  std::shared_ptr<syncedSubPaths> m = loadedSubPaths;
  if (!m) return {};
  // A shared lock lets readers run side by side and only holds off a writer. The path is returned
  // as a copy, so it stays valid after the lock is released.
  std::shared_lock lock(m->mu);
  auto it = m->paths.find(index);
  return it == m->paths.end() ? std::string() : it->second;
}

bool supportsTranscodeQuality(const playerSession* s) { return s && s->supportsTranscodeQuality(); }

std::string loadedSubPath(const playerSession* s, int64_t index) { return s ? s->loadedSubPath(index) : std::string(); }

// Each language list names the preferred language's codes first and fallbacks after, because
// libmpv takes the earliest match. A preference not listed here leaves the field empty.
mpvOptionSet playbackPrefsSnapshot::mpvOptions(int64_t requested_sub, int mpv_sid) const {
  mpvOptionSet o;
  o.hwdec = hwdecEnabled ? "auto-safe" : "no";
  if (preferredAudio == "en") {
    o.alang = "en,eng,zh,chi,zho";
  } else if (preferredAudio == "ja") {
    o.alang = "ja,jpn,zh,chi,zho,en,eng";
  } else if (preferredAudio == "zh") {
    o.alang = "zh,chi,zho,cmn,yue,en,eng";
  } else if (preferredAudio == "orig") {
    o.alang = "none";
  }
  if (preferredSub == "en") {
    o.slang = "en,eng,zh,chi,zho";
  } else if (preferredSub == "ja") {
    o.slang = "ja,jpn,zh,chi,zho,en,eng";
  } else if (preferredSub == "zh") {
    o.slang = "zh,chi,zho,chs,cht,zh-CN,zh-Hans,zh-TW,en,eng";
  }
  // The "none" mode applies only when no subtitle was asked for (-2); an explicit request keeps
  // |mpv_sid| whatever the mode.
  o.sid = (requested_sub == -2 && subMode == "none") ? -1 : mpv_sid;
  o.subPos = (subPos >= 1 && subPos <= 100) ? subPos : 100;
  o.subOverrideASS = subOverrideASS;
  // The comparison is false for NaN as well, so that also gives 1.
  o.subScale = subScale > 0 ? subScale : 1.0;
  return o;
}

int64_t durationToTicks(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return 0;
  // The division drops the part below a microsecond: 1,234,567 ns is 1234 µs and so 12,340 ticks.
  const int64_t us = d.count() / 1000;
  if (us > kMax / 10) return kMax;
  return us * 10;
}

std::chrono::nanoseconds ticksToDuration(int64_t ticks) {
  if (ticks <= 0) return std::chrono::nanoseconds(0);
  const int64_t us = ticks / 10;
  // Tested before the multiplication, which would overflow otherwise.
  if (us > kMax / 1000) return std::chrono::nanoseconds(kMax);
  return std::chrono::nanoseconds(us * 1000);
}

std::chrono::nanoseconds secondsToDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(truncToInt64(seconds * 1e9));
}

std::chrono::nanoseconds mpvStandingPosition(const mpv::Snapshot& snap, std::chrono::nanoseconds start) {
  // With a start of 90 s, a snapshot that is not ready and at 0 gives 90 s, while a ready one at 0
  // gives 0.
  if (snap.Ready || snap.Position > 0) return std::chrono::nanoseconds(snap.Position);
  return start;
}

std::chrono::nanoseconds systemStandingPosition(bool ready, bool resumed_seek_done, std::chrono::nanoseconds position,
                                                std::chrono::nanoseconds start) {
  // With a start of 60 s and the seek still pending, a ready player at 0.5 s gives 60 s; with a
  // start of 1 s the same player gives 0.5 s.
  if (ready && (resumed_seek_done || start <= std::chrono::seconds(2))) return position;
  return start;
}

std::chrono::nanoseconds sessionStandingPosition(const playerSession& s, const mpv::Snapshot& snap) {
  if (s.MPV) return mpvStandingPosition(snap, s.StartPosition);
  if (!s.Player) return std::chrono::nanoseconds(0);
  auto& p = *s.Player;
  const auto [ready, at] =
      vesk::ui::untracked([&] { return std::pair(p.Ready(), std::chrono::nanoseconds(p.Position())); });
  return systemStandingPosition(ready, s.ResumedSeekDone, at, s.StartPosition);
}

// From 90 % on the item counts as watched and its resume point is cleared: 5400 of 6000 does, 3000
// of 6000 stores the position and 50 %. A position of 0 or below changes nothing. An earlier
// Played flag is not taken back, and without a duration the old percentage stays.
void applyWatchedRule(emby::UserData& ud, int64_t pos, int64_t dur) {
  if (pos <= 0) return;
  const double ratio = dur > 0 ? static_cast<double>(pos) / static_cast<double>(dur) : 0;
  if (dur > 0 && ratio >= 0.9) {
    ud.Played = true;
    ud.PlaybackPositionTicks = 0;
    ud.PlayedPercentage = 100;
    return;
  }
  ud.PlaybackPositionTicks = pos;
  if (dur > 0) ud.PlayedPercentage = ratio * 100;
}

namespace {

emby::PlaybackReport baseReport(const playerSession& s) {
  emby::PlaybackReport r;
  r.ItemID = s.Item.ID;
  r.MediaSourceID = s.Source ? s.Source->ID : std::string();
  r.PlaySessionID = s.PlaySessionID;
  r.PlayMethod = s.PlayMethod;
  return r;
}

// NaN is tested first because clamping would let it through. Fractions are cut, so 55.9 reports
// 55.
int64_t volumeLevel(double v) { return truncToInt64(std::isnan(v) ? 0 : std::clamp(v, 0.0, 100.0)); }

}  // namespace

emby::PlaybackReport buildStartReport(const playerSession& s, double player_volume) {
  emby::PlaybackReport r = baseReport(s);
  r.PositionTicks = durationToTicks(s.StartPosition);
  r.DurationTicks = s.Item.RunTimeTicks;
  // This volume runs from 0 to 1 and is scaled here; the progress report's is already on the 0 to
  // 100 scale.
  r.VolumeLevel = volumeLevel(100 * player_volume);
  r.AudioStreamIndex = s.AudioIndex;
  r.SubtitleStreamIndex = s.SubtitleIndex;
  r.CanSeek = true;
  return r;
}

emby::PlaybackReport buildProgressReport(const playerSession& s, const reportState& st) {
  emby::PlaybackReport r = baseReport(s);
  r.PositionTicks = std::max<int64_t>(st.PositionTicks, 0);
  r.DurationTicks = st.DurationTicks > 0 ? st.DurationTicks : s.Item.RunTimeTicks;
  r.IsPaused = st.Paused;
  r.IsMuted = st.Muted;
  r.VolumeLevel = volumeLevel(st.Volume);
  r.AudioStreamIndex = s.AudioIndex;
  r.SubtitleStreamIndex = s.SubtitleIndex;
  r.CanSeek = true;
  r.EventName = "TimeUpdate";
  return r;
}

emby::PlaybackReport buildStoppedReport(const playerSession& s, int64_t pos_ticks, int64_t dur_ticks) {
  emby::PlaybackReport r = baseReport(s);
  r.PositionTicks = std::max<int64_t>(pos_ticks, 0);
  r.DurationTicks = dur_ticks > 0 ? dur_ticks : s.Item.RunTimeTicks;
  return r;
}

double normalizeAspect(double aspect) {
  if (!std::isfinite(aspect) || aspect <= 0) return kDefaultAspect;
  return std::clamp(aspect, 0.45, 3.2);
}

bool usableWorkArea(const Rectangle& area) { return area.Width >= 640 && area.Height >= 400; }

int64_t roundDimension(double v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(std::round(v), -kMaxDimension, kMaxDimension);
  return static_cast<int64_t>(v);
}

std::string playerWindowTitle(const emby::BaseItem& item) {
  // An episode without a series name is titled like any other item, by its own name.
  if (item.Type == "Episode" && !item.SeriesName.empty()) {
    const std::string code = emby::EpisodeCode(item);
    if (!code.empty()) return item.SeriesName + " · " + code + " " + item.Name;
    return item.SeriesName + " · " + item.Name;
  }
  if (!item.Name.empty()) return item.Name;
  return "Orvan Player";
}

double extractItemVideoAspect(const std::string& media_source_id, const emby::BaseItem& item) {
  const emby::MediaSource* src = nullptr;
  if (!media_source_id.empty()) {
    for (const auto& s : item.MediaSources) {
      if (s.ID == media_source_id) {
        src = &s;
        break;
      }
    }
  }
  // An id that matches no source falls back to the first source, just as an empty id does.
  if (!src && !item.MediaSources.empty()) src = &item.MediaSources.front();
  if (!src) return kDefaultAspect;
  for (const auto& st : src->MediaStreams) {
    // Streams without a size are passed over, which also keeps the division from a zero height.
    if (st.Type == "Video" && st.Width > 0 && st.Height > 0) {
      return normalizeAspect(static_cast<double>(st.Width) / static_cast<double>(st.Height));
    }
  }
  return kDefaultAspect;
}

std::pair<int64_t, int64_t> computePlayerWindowSize(const Rectangle& work_area, double aspect) {
  aspect = normalizeAspect(aspect);
  double aw = static_cast<double>(work_area.Width), ah = static_cast<double>(work_area.Height);
  if (!usableWorkArea(work_area)) {
    aw = 1440;
    ah = 900;
  }
  // The box is 78 % of the area, held between 640 × 360 and 1320 × 800. A 1920 × 1080 area gives
  // 1320 × 800, and at aspect 2 the window is 1320 × 660.
  const double box_w = std::max(std::min(aw * 0.78, 1320.0), 640.0);
  const double box_h = std::max(std::min(ah * 0.78, 800.0), 360.0);
  double w = 0, h = 0;
  if (box_w / aspect > box_h) {
    w = box_h * aspect;
    h = box_h;
  } else {
    w = box_w;
    h = box_w / aspect;
  }
  std::tie(w, h) = applyMinimums(w, h, aspect, {360, 240});
  return {roundDimension(w), roundDimension(h)};
}

Rectangle fitPlayerWindowBoundsForAspect(const Rectangle& bounds, const Rectangle& work_area, double aspect) {
  // A smaller window counts as 640 × 360 before refitting, so a tiny one grows on an aspect
  // change.
  return refit(bounds, work_area, aspect, {640, 360, 0.86, {360, 240}});
}

Rectangle fitPiPBoundsForAspect(const Rectangle& bounds, const Rectangle& work_area, double aspect) {
  return refit(bounds, work_area, aspect, {260, 146, 0.90, {260, 146}});
}

Rectangle computePiPBounds(const Rectangle& work_area, double aspect) {
  aspect = normalizeAspect(aspect);
  const Rectangle area = usableWorkArea(work_area) ? work_area : kFallbackArea;
  const double lw = std::max(std::min(0.28 * static_cast<double>(area.Width), 420.0), 280.0);
  const double lh = std::min(0.40 * static_cast<double>(area.Height), 340.0);
  double w = 0, h = 0;
  // If the full width would need more height than the box has, the height decides; otherwise the
  // width does.
  if (lw / aspect > lh) {
    w = lh * aspect;
    h = lh;
  } else {
    w = lw;
    h = lw / aspect;
  }
  std::tie(w, h) = applyMinimums(w, h, aspect, {260, 146});
  Rectangle out;
  out.Width = roundDimension(w);
  out.Height = roundDimension(h);
  // Places the window 24 from the lower right corner. In a 1920 × 1080 area at 0, 0 with aspect 2
  // it is 420 × 210 at X 1476, Y 846.
  out.X = std::max(satSub(satSub(satAdd(area.X, area.Width), out.Width), 24), area.X);
  out.Y = std::max(satSub(satSub(satAdd(area.Y, area.Height), out.Height), 24), area.Y);
  return out;
}

}  // namespace orvan::app

namespace orvan::app {

double playerRateSpeed(std::string_view label) {
  struct rate {
    std::string_view label;
    double speed;
  };
  static constexpr rate kRates[] = {{"0.5x", 0.5},   {"0.75x", 0.75}, {"1.25x", 1.25},
                                    {"1.5x", 1.5},   {"1.75x", 1.75}, {"2.0x", 2.0}};
  for (const rate& r : kRates) {
    // The text must match exactly: "2.0x" gives 2, but "2x" gives 1.
    if (r.label == label) return r.speed;
  }
  return 1.0;
}

}  // namespace orvan::app
