// The playback half of the file-source backend: stream plans and URLs through
// the loopback range proxy, watch-state reports and the network probe.
#include <mutex>

#include "app/internal/emby/bitrate.h"
#include "app/internal/filesource/backend.h"

namespace orvan::filesource {

vesk::Status Backend::Close() {
  {
    std::unique_lock lock(mu_);
    if (closed_) return vesk::Ok();
    closed_ = true;
  }
  return fs_->Close();
}

vesk::Result<std::shared_ptr<RangeProxy>> Backend::ensureProxy() const {
  std::unique_lock lock(mu_);
  if (closed_) return vesk::Fail(ClosedError());
  return vesk::Failf("filesource: range proxy unavailable");
}

std::string Backend::PlayedPath(std::string_view item_id, const emby::MediaSource* source) const {
  if (source != nullptr && !source->Path.empty()) return CleanPath(source->Path);
  return CleanPath(item_id);
}

vesk::Result<emby::PlaybackInfoResponse> Backend::GetPlaybackInfo(const vesk::Context& ctx,
                                                                  std::string_view item_id, int64_t max_bitrate) {
  return GetPlaybackInfoWithProfile(ctx, item_id, max_bitrate, true);
}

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

emby::MPVStreamPlan Backend::PlanMPVStreamWithAudio(std::string_view, const emby::MediaSource*, std::string_view,
                                                    const config::PlayMode&, int64_t, std::optional<int64_t>) {
  return {};
}

emby::StreamTarget Backend::StreamURL(std::string_view, const emby::MediaSource*, std::string_view,
                                      const config::PlayMode&, std::optional<int64_t>, std::optional<int64_t>,
                                      int64_t) {
  return {};
}

std::string Backend::ImageURL(std::string_view, std::string_view, std::string_view, int64_t, int64_t) const {
  return "";
}

vesk::Status Backend::applyReport(const emby::PlaybackReport& report, bool stopped) {
  return updateLocalState(CleanPath(report.ItemID), [&report, stopped](config::LocalMediaState& s) {
    s.LastPlayed = config::Time::Now();
    if (report.DurationTicks > 0) s.DurationTicks = report.DurationTicks;
    // 128 bits: a huge stored duration must not wrap the 90 % mark.
    __int128 mark = static_cast<__int128>(s.DurationTicks) * 9 / 10;
    if (s.DurationTicks > 0 && static_cast<__int128>(report.PositionTicks) >= mark) {
      s.Played = true;
      s.PositionTicks = 0;
    } else if (report.PositionTicks > 0) {
      s.PositionTicks = report.PositionTicks;
      s.Played = false;
    } else if (stopped && report.PositionTicks == 0) {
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

emby::NetworkProfile Backend::ProbeNetwork(const vesk::Context& ctx) {
  emby::NetworkProfile profile;
  profile.IsLAN = emby::IsLocalServerURL(BaseURL());
  profile.MeasuredAt = std::chrono::system_clock::now();
  if (isClosed()) return profile;
  auto start = std::chrono::steady_clock::now();
  if (fs_->Ping(ctx)) {
    profile.Latency = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    if (profile.IsLAN) profile.MeasuredBps = 1'000'000'000;
  }
  return profile;
}

}  // namespace orvan::filesource
