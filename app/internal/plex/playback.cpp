// Playback information, stream plans, the universal transcoder and timeline
// reports.
#include <chrono>

#include <fmt/format.h>

#include "app/internal/emby/app_version.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/plex/mapping.h"
#include "app/internal/plex/backend.h"
#include "framework/base/numbers.h"
#include "framework/base/str_util.h"

namespace orvan::plex {

using emby::MediaSource;
using emby::MPVStreamPlan;
using vesk::Context;

namespace {

// Turns an item's metadata into media sources, chooses between the file itself and the universal
// transcoder, and reports playback to the server. A source ID such as 1:2:345 ties the steps
// together: the first two pieces pick media and part for the transcoder, the third names the part
// whose streams are selected. StreamURL and PlanMPVStreamWithAudio both fall back to buildHLSURL
// but judge a bitrate limit differently. The session ID given to them is the one
// StopActiveEncodings later needs. The three Report methods all end in reportTimeline.
std::vector<std::string_view> SplitColons(std::string_view id) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t colon = id.find(':', start);
    // Empty pieces are kept, so "0:0:" gives three pieces and an empty ID gives one. The pieces
    // are views into id and must not outlive its text.
    out.push_back(id.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) return out;
    start = colon + 1;
  }
}

// This only tests; the callers go on to use the original text, not the parsed number.
bool IsDecimal(std::string_view s) { return vesk::ParseInt<int64_t>(s).has_value(); }

}  // namespace

// A piece that is no number falls back to 0 on its own: "a:2:3" gives 0 and 2. A wrong number of
// pieces discards both, so "1:2" gives 0 and 0.
std::pair<std::string, std::string> plexMediaPartIndices(const MediaSource* source) {
  if (source == nullptr) return {"0", "0"};
  auto f = SplitColons(source->ID);
  if (f.size() != 3) return {"0", "0"};
  return {IsDecimal(f[0]) ? std::string(f[0]) : "0", IsDecimal(f[1]) ? std::string(f[1]) : "0"};
}

// There is no fallback here, since a made-up ID would address some other part. Empty tells
// SelectPartStreams to send nothing.
std::string plexMediaPartID(const MediaSource* source) {
  if (source == nullptr) return "";
  auto f = SplitColons(source->ID);
  if (f.size() != 3 || !IsDecimal(f[2])) return "";
  return std::string(f[2]);
}

// The bitrate limit and the flag are ignored; the limit takes effect later, when a stream is
// chosen. Every successful call gets a new session ID of 24 hex digits.
vesk::Result<emby::PlaybackInfoResponse> Backend::GetPlaybackInfoWithProfile(const Context& ctx,
                                                                             std::string_view item_id, int64_t,
                                                                             bool) {
  ASSIGN_OR_RETURN(plexMetadata m, fetchMetadata(ctx, item_id));
  emby::PlaybackInfoResponse out;
  out.MediaSources = mapPlexItem(std::move(m)).MediaSources;
  out.PlaySessionID = randomHex(12);
  return out;
}

vesk::Result<emby::PlaybackInfoResponse> Backend::GetPlaybackInfo(const Context& ctx, std::string_view item_id,
                                                                  int64_t max_bitrate) {
  return GetPlaybackInfoWithProfile(ctx, item_id, max_bitrate, false);
}

// Returns an empty string when there is no server address or no item. It only composes the URL and
// sends no request.
std::string Backend::buildHLSURL(std::string_view item_id, std::string_view session_id, const MediaSource* source,
                                 std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index,
                                 int64_t max_bitrate) const {
  auto [base, token] = endpoint();
  if (base.empty() || item_id.empty()) return "";
  // A session made up here appears nowhere but in the URL. A caller that wants to stop the
  // transcode by ID has to pass its own.
  const std::string session = session_id.empty() ? randomHex(8) : std::string(session_id);
  int64_t kbps = 20000;
  // The transcoder takes kilobits. 1'234'567 becomes 1234, and 300'000 would be 300 but is raised
  // to the floor of 500. Without a limit the 20000 above stands.
  if (max_bitrate > 0) kbps = std::max<int64_t>(max_bitrate / 1000, 500);
  auto [media_index, part_index] = plexMediaPartIndices(source);

  vesk::QueryValues q;
  q.Set("hasMDE", "1");
  q.Set("path", "/library/metadata/" + std::string(item_id));
  q.Set("mediaIndex", media_index);
  q.Set("partIndex", part_index);
  q.Set("protocol", "hls");
  q.Set("fastSeek", "1");
  q.Set("directPlay", "0");
  q.Set("directStream", "1");
  q.Set("subtitleSize", "100");
  q.Set("audioBoost", "100");
  q.Set("location", emby::IsLocalServerURL(base) ? "lan" : "wan");
  q.Set("maxVideoBitrate", fmt::format("{}", kbps));
  q.Set("videoQuality", "100");
  q.Set("autoAdjustQuality", "0");
  q.Set("session", session);
  q.Set("X-Plex-Session-Identifier", session);
  q.Set("X-Plex-Client-Identifier", DeviceID());
  q.Set("X-Plex-Product", kProduct);
  q.Set("X-Plex-Version", emby::AppVersion());
  // The transcoder picks its browser profile for this platform.
  q.Set("X-Plex-Platform", "Chrome");
  // Zero and negative indices count as no choice, so the parameter is left out.
  if (audio_index && *audio_index > 0) q.Set("audioStreamID", fmt::format("{}", *audio_index));
  if (subtitle_index && *subtitle_index > 0) {
    // Burning draws the subtitle into the picture, so the player has no separate track to handle.
    q.Set("subtitles", "burn");
    q.Set("subtitleStreamID", fmt::format("{}", *subtitle_index));
  } else {
    q.Set("subtitles", "none");
  }
  if (!token.empty()) q.Set("X-Plex-Token", std::move(token));
  return base + "/video/:/transcode/universal/start.m3u8?" + q.Encode();
}

emby::StreamTarget Backend::StreamURL(std::string_view item_id, const MediaSource* source,
                                      std::string_view play_session_id, const config::PlayMode& mode,
                                      std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index,
                                      int64_t max_bitrate) {
  // An unknown bitrate of 0 counts as fitting any limit, while a missing source under a limit does
  // not fit. The limit applies in every mode here, so even direct mode can end in a transcode.
  const bool fits = max_bitrate <= 0 || (source != nullptr && source->Bitrate <= max_bitrate);
  if (mode != config::kPlayModeHLS && fits && source != nullptr && !source->DirectStreamUrl.empty()) {
    return {plexURLWithToken(source->DirectStreamUrl), "DirectPlay"};
  }
  return {buildHLSURL(item_id, play_session_id, source, audio_index, subtitle_index, max_bitrate), "Transcode"};
}

MPVStreamPlan Backend::PlanMPVStreamWithAudio(std::string_view item_id, const MediaSource* source,
                                              std::string_view play_session_id, const config::PlayMode& mode,
                                              int64_t max_bitrate, std::optional<int64_t> audio_index) {
  // Without a server or an item the plan goes back untouched, headers included.
  MPVStreamPlan plan;
  if (BaseURL().empty() || item_id.empty()) return plan;
  for (const auto& [name, value] : plexHeaders()) {
    // The token travels in the URL, so libmpv never sends it to another host.
    if (name == "Accept" || name == "X-Plex-Platform" || name == "X-Plex-Token") continue;
    plan.Headers.push_back(name + ": " + value);
  }
  if (source != nullptr) {
    for (const auto& s : source->MediaStreams) {
      // Subtitles inside the file need no entry of their own; just external ones with an address
      // are listed.
      if (s.Type != "Subtitle" || !s.IsExternal || s.DeliveryUrl.empty()) continue;
      emby::ExternalSubtitle sub;
      sub.StreamIndex = s.Index;
      sub.URL = plexURLWithToken(s.DeliveryUrl);
      // The first non-empty name wins: display title, title, then the language in capitals, as
      // "ENG" for "eng".
      sub.Title = !s.DisplayTitle.empty() ? s.DisplayTitle : !s.Title.empty() ? s.Title : vesk::ToUpper(s.Language);
      sub.Language = s.Language;
      sub.IsDefault = s.IsDefault;
      plan.ExternalSubtitles.push_back(std::move(sub));
    }
  }
  const bool over_limit =
      max_bitrate > 0 && (source == nullptr || source->Bitrate <= 0 || max_bitrate < source->Bitrate);
  // The limit matters in auto mode alone. Direct mode ignores it and plays a 10 Mbit/s file under
  // a 4 Mbit/s limit.
  if (!(mode == config::kPlayModeHLS || (mode == config::kPlayModeAuto && over_limit))) {
    std::string direct = source != nullptr ? plexURLWithToken(source->DirectStreamUrl) : "";
    // A source without a direct address falls through to the transcoder, even in direct mode.
    if (!direct.empty()) {
      plan.URL = std::move(direct);
      plan.PlayMethod = "DirectPlay";
      return plan;
    }
  }
  // No subtitle index is passed on, so nothing is burned in; external subtitles travel in the plan
  // instead.
  plan.URL = buildHLSURL(item_id, play_session_id, source, audio_index, std::nullopt, max_bitrate);
  plan.PlayMethod = "Transcode";
  return plan;
}

MPVStreamPlan Backend::PlanMPVStream(std::string_view item_id, const MediaSource* source,
                                     std::string_view play_session_id, const config::PlayMode& mode,
                                     int64_t max_bitrate) {
  return PlanMPVStreamWithAudio(item_id, source, play_session_id, mode, max_bitrate, std::nullopt);
}

vesk::Status Backend::SelectPartStreams(const Context& ctx, const MediaSource& source,
                                        std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index) {
  const std::string part_id = plexMediaPartID(&source);
  if (part_id.empty() || BaseURL().empty()) return vesk::Ok();
  // The two indices treat 0 differently: for audio it means no choice, for subtitles it is a
  // choice, namely off.
  const bool audio = audio_index && *audio_index > 0;
  if (!audio && !subtitle_index) return vesk::Ok();
  vesk::QueryValues q;
  q.Set("allParts", "1");
  if (audio) q.Set("audioStreamID", fmt::format("{}", *audio_index));
  // Negative values are sent as 0 too, so -3 also turns subtitles off.
  if (subtitle_index) q.Set("subtitleStreamID", fmt::format("{}", *subtitle_index > 0 ? *subtitle_index : 0));
  return doJSON(ctx, "PUT", "/library/parts/" + vesk::PathSegment(part_id), &q);
}

vesk::Status Backend::StopActiveEncodings(const Context& ctx, std::string_view play_session_id) {
  // With no session there is nothing to name in the request, so this is a success without one.
  if (play_session_id.empty()) return vesk::Ok();
  vesk::QueryValues q;
  q.Set("session", std::string(play_session_id));
  return doJSON(ctx, "GET", "/video/:/transcode/universal/stop", &q);
}

vesk::Status Backend::reportTimeline(const Context& ctx, std::string_view state, const emby::PlaybackReport& report) {
  if (report.ItemID.empty()) return vesk::Ok();
  vesk::QueryValues q;
  q.Set("ratingKey", report.ItemID);
  q.Set("key", "/library/metadata/" + report.ItemID);
  q.Set("state", std::string(state));
  // Ticks are 100 ns long, so 10'000 make a millisecond: 123'456'789 ticks are sent as 12345.
  q.Set("time", fmt::format("{}", report.PositionTicks / 10'000));
  int64_t duration = report.DurationTicks / 10'000;
  // The length is sought at rising cost: the report, the cache, then a metadata request. If that
  // fails too, the error is dropped and the report goes out without a duration, because the
  // position matters more.
  if (duration <= 0) duration = CachedDuration(report.ItemID);
  if (duration <= 0) {
    if (auto m = fetchMetadata(ctx, report.ItemID); m && m->Duration > 0) duration = m->Duration;
  }
  if (duration > 0) q.Set("duration", fmt::format("{}", duration));
  return doJSON(ctx, "GET", "/:/timeline", &q);
}

vesk::Status Backend::ReportPlaybackStart(const Context& ctx, const emby::PlaybackReport& report) {
  return reportTimeline(ctx, "playing", report);
}
vesk::Status Backend::ReportPlaybackProgress(const Context& ctx, const emby::PlaybackReport& report) {
  // Start and stop send a fixed state; the pause flag counts only here.
  return reportTimeline(ctx, report.IsPaused ? "paused" : "playing", report);
}
vesk::Status Backend::ReportPlaybackStopped(const Context& ctx, const emby::PlaybackReport& report) {
  return reportTimeline(ctx, "stopped", report);
}

emby::NetworkProfile Backend::ProbeNetwork(const Context& ctx) {
  emby::NetworkProfile p;
  const std::string base = BaseURL();
  p.IsLAN = emby::IsLocalServerURL(base);
  p.MeasuredAt = std::chrono::system_clock::now();
  // The LAN flag and the time are already set at this point, so an unconfigured backend still
  // returns a dated profile.
  if (base.empty()) return p;
  // The steady clock is used because a change of the system time during the request would distort
  // the latency.
  const auto start = std::chrono::steady_clock::now();
  plexEnvelope env;
  // A failed request leaves Latency and MeasuredBps at their defaults; no error reaches the
  // caller.
  if (doJSON(ctx, "GET", "/identity", nullptr, &env)) {
    p.Latency = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // The LAN figure is a fixed 1 Gbit/s, not a measurement. For other servers the field is left
    // alone.
    if (p.IsLAN) p.MeasuredBps = 1'000'000'000;
  }
  return p;
}

}  // namespace orvan::plex
