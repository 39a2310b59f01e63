// The playback half of the file-source backend: stream plans and URLs through
// the loopback range proxy, watch-state reports and the network probe.
#include <mutex>

#include "app/internal/emby/bitrate.h"
#include "app/internal/filesource/backend.h"
#include "app/internal/filesource/range_proxy.h"
#include "app/internal/filesource/thumb_keys.h"

namespace orvan::filesource {

// The flag is set and the proxy taken under one lock, so ensureProxy cannot create a new proxy
// afterwards. A second call returns Ok at once, even if the first is still closing. The proxy's
// own result is dropped and the share's is returned.
vesk::Status Backend::Close() {
  std::shared_ptr<RangeProxy> proxy;
  {
    std::unique_lock lock(mu_);
    if (closed_) return vesk::Ok();
    closed_ = true;
    proxy = std::move(proxy_);
  }
  if (proxy) (void)proxy->Close();
  return fs_->Close();
}

// Holds the exclusive lock while the proxy is made, so callers arriving together get the same one.
// The caller must not hold mu_.
vesk::Result<std::shared_ptr<RangeProxy>> Backend::ensureProxy() const {
  std::unique_lock lock(mu_);
  if (closed_) return vesk::Fail(ClosedError());
  if (proxy_) return proxy_;
  ASSIGN_OR_RETURN(proxy_, NewRangeProxy(fs_));
  return proxy_;
}

// The path of a chosen source goes before the item id, because an item may be played from another
// file.
std::string Backend::PlayedPath(std::string_view item_id, const emby::MediaSource* source) const {
  if (source != nullptr && !source->Path.empty()) return CleanPath(source->Path);
  return CleanPath(item_id);
}

vesk::Result<emby::PlaybackInfoResponse> Backend::GetPlaybackInfo(const vesk::Context& ctx,
                                                                  std::string_view item_id, int64_t max_bitrate) {
  return GetPlaybackInfoWithProfile(ctx, item_id, max_bitrate, true);
}

// The bitrate and subtitle arguments have no effect, as files are offered unconverted. The item's
// cleaned path doubles as the play session id.
vesk::Result<emby::PlaybackInfoResponse> Backend::GetPlaybackInfoWithProfile(const vesk::Context& ctx,
                                                                             std::string_view item_id,
                                                                             int64_t /*max_bitrate*/,
                                                                             bool /*external_subtitles*/) {
  ASSIGN_OR_RETURN(emby::BaseItem item, GetItem(ctx, item_id));
  emby::PlaybackInfoResponse info;
  info.MediaSources = std::move(item.MediaSources);
  info.PlaySessionID = CleanPath(item_id);
  return info;
}

emby::MPVStreamPlan Backend::PlanMPVStream(std::string_view item_id, const emby::MediaSource* source,
                                           std::string_view play_session_id, const config::PlayMode& mode,
                                           int64_t max_bitrate) {
  return PlanMPVStreamWithAudio(item_id, source, play_session_id, mode, max_bitrate, std::nullopt);
}

// A local folder that can name the file gives the player a plain path and starts no proxy. In the
// other cases file and subtitles go through the proxy, and if that cannot be had the plan comes
// back empty.
emby::MPVStreamPlan Backend::PlanMPVStreamWithAudio(std::string_view item_id, const emby::MediaSource* source,
                                                    std::string_view, const config::PlayMode&, int64_t,
                                                    std::optional<int64_t>) {
  std::string path = PlayedPath(item_id, source);
  // Shared by both routes, which differ only in |url_of|. DeliveryUrl holds a share path here and
  // must be translated; a subtitle that cannot be translated is left out without failing the plan.
  auto subtitles = [source](const std::function<std::optional<std::string>(const std::string&)>& url_of) {
    std::vector<emby::ExternalSubtitle> out;
    if (source == nullptr) return out;
    for (const auto& s : source->MediaStreams) {
      if (s.Type != "Subtitle" || !s.IsExternal || s.DeliveryUrl.empty()) continue;
      auto url = url_of(s.DeliveryUrl);
      if (!url) continue;
      out.push_back({s.Index, *url, s.DisplayTitle, s.Language, s.IsDefault, false});
    }
    return out;
  };

  emby::MPVStreamPlan plan;
  if (auto* direct = dynamic_cast<const DirectLocalFS*>(fs_.get())) {
    if (auto local = direct->LocalPath(path)) {
      plan.URL = *local;
      plan.ExternalSubtitles = subtitles([direct](const std::string& p) { return direct->LocalPath(p); });
      plan.PlayMethod = "DirectPlay";
      return plan;
    }
  }
  auto proxy = ensureProxy();
  if (!proxy) return {};
  plan.URL = (*proxy)->FileURL(path);
  plan.ExternalSubtitles =
      subtitles([&](const std::string& p) -> std::optional<std::string> { return (*proxy)->FileURL(p); });
  plan.PlayMethod = "DirectPlay";
  return plan;
}

// Goes through the proxy even for a local folder, unlike the plan above.
emby::StreamTarget Backend::StreamURL(std::string_view item_id, const emby::MediaSource* source, std::string_view,
                                      const config::PlayMode&, std::optional<int64_t>, std::optional<int64_t>,
                                      int64_t) {
  auto proxy = ensureProxy();
  if (!proxy) return {};
  return {(*proxy)->FileURL(PlayedPath(item_id, source)), "DirectPlay"};
}

// The tag decides the route: a video thumbnail tag asks the proxy for a frame, and any other tag
// is taken as the share path of an image file. The thumbnail setting affects only the first kind.
std::string Backend::ImageURL(std::string_view, std::string_view, std::string_view image_tag, int64_t max_width,
                              int64_t max_height) const {
  if (image_tag.empty() || isClosed()) return "";
  auto proxy = ensureProxy();
  if (!proxy) return "";
  auto thumb = internal::parseVideoThumbTag(image_tag);
  if (!thumb) return (*proxy)->FileURL(image_tag);
  if (!videoThumbnailsEnabled()) return "";
  int64_t width = std::max(max_width, max_height);
  // The key covers address, path, version and width bucket, so a new file version gets a new key
  // while widths in the same bucket share one.
  return (*proxy)->ThumbURL(
      thumb->path, width,
      internal::stableThumbKey(BaseURL(), thumb->path, thumb->version, internal::ThumbWidthBucket(width)));
}

// With a duration of 1000 the mark is 900: position 900 sets played and clears the resume point,
// 899 is stored as the resume point and clears played. LastPlayed is renewed in each case.
vesk::Status Backend::applyReport(const emby::PlaybackReport& report, bool stopped) {
  return updateLocalState(CleanPath(report.ItemID), [&report, stopped](config::LocalMediaState& s) {
    s.LastPlayed = config::Time::Now();
    // A report without a duration keeps the one stored earlier.
    if (report.DurationTicks > 0) s.DurationTicks = report.DurationTicks;
    // 128 bits: a huge stored duration must not wrap the 90 % mark.
    __int128 mark = static_cast<__int128>(s.DurationTicks) * 9 / 10;
    // Without the first test an unknown duration would put the mark at 0, and a report at position
    // 0 would count as watched.
    if (s.DurationTicks > 0 && static_cast<__int128>(report.PositionTicks) >= mark) {
      s.Played = true;
      s.PositionTicks = 0;
    } else if (report.PositionTicks > 0) {
      s.PositionTicks = report.PositionTicks;
      s.Played = false;
    } else if (stopped && report.PositionTicks == 0) {
      // Only a stop at 0 clears the resume point; a start or progress report at 0 leaves it alone.
      s.PositionTicks = 0;
    }
  });
}

vesk::Status Backend::ReportPlaybackStart(const vesk::Context&, const emby::PlaybackReport& report) {
  return applyReport(report, false);
}
vesk::Status Backend::ReportPlaybackProgress(const vesk::Context&, const emby::PlaybackReport& report) {
  return applyReport(report, false);
}
vesk::Status Backend::ReportPlaybackStopped(const vesk::Context&, const emby::PlaybackReport& report) {
  return applyReport(report, true);
}

// A closed backend still reports whether its address is local, but no latency.
emby::NetworkProfile Backend::ProbeNetwork(const vesk::Context& ctx) {
  emby::NetworkProfile profile;
  profile.IsLAN = emby::IsLocalServerURL(BaseURL());
  profile.MeasuredAt = std::chrono::system_clock::now();
  if (isClosed()) return profile;
  // The steady clock is used because the system clock may be adjusted during the ping.
  auto start = std::chrono::steady_clock::now();
  if (fs_->Ping(ctx)) {
    profile.Latency = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // A fixed figure for local addresses, set only after a successful ping; no transfer is timed.
    if (profile.IsLAN) profile.MeasuredBps = 1'000'000'000;
  }
  return profile;
}

}  // namespace orvan::filesource
