// Stream negotiation: the network measurement an opening needs, the bitrate
// cap and the choice of media source.
#include <chrono>

#include "app/internal/app/app.h"
#include "app/internal/app/post_live.h"
#include "app/internal/emby/bitrate.h"

namespace orvan::app {

using namespace std::chrono_literals;

namespace {

constexpr auto kMeasurementReuse = 300s;
constexpr auto kMeasurementLimit = 1800ms;
constexpr auto kPlaybackInfoLimit = 15s;

}  // namespace

int64_t App::resolveStreamBitrate(const std::string& play_mode, int64_t max_bitrate, const emby::MediaSource* source,
                                  const emby::NetworkProfile& profile) {
  if (play_mode == "direct") return 0;
  if (max_bitrate > 0) return max_bitrate;
  const emby::AutoBitrate pick = emby::SelectAutoBitrate(profile, source ? source->Bitrate : 0);
  return pick.unlimited ? 0 : std::max<int64_t>(pick.cap, 0);
}

emby::NetworkProfile App::ensureNetworkProfile(const vesk::Context& ctx, const std::shared_ptr<emby::Backend>& backend,
                                               emby::NetworkProfile profile) {
  if (!backend) return profile;
  profile.IsLAN = emby::IsLocalServerURL(backend->BaseURL());
  if (profile.IsLAN) return profile;
  const auto age = std::chrono::system_clock::now() - profile.MeasuredAt;
  if (profile.MeasuredAt != std::chrono::system_clock::time_point{} && age >= 0s && age < kMeasurementReuse &&
      profile.MeasuredBps > 0) {
    return profile;
  }
  auto [probe_ctx, cancel] = vesk::WithTimeout(ctx, kMeasurementLimit);
  emby::NetworkProfile measured = backend->ProbeNetwork(probe_ctx);
  cancel();
  if (measured.MeasuredBps <= 0) return profile;
  postLive(*this, ctx, [measured](App& a) { a.netProfile.Set(measured); });
  return measured;
}

App::negotiatedSource App::negotiatePlaybackSource(const vesk::Context& ctx,
                                                   const std::shared_ptr<emby::Backend>& backend,
                                                   const std::string& play_mode, int64_t max_bitrate,
                                                   bool mpv_profile, const emby::NetworkProfile& profile,
                                                   const emby::BaseItem& item, const std::string& media_source_id) {
  negotiatedSource out;
  out.profile = profile;
  // The measurement runs beside the playback-information request, never
  // before it. Its task holds what it touches; Wait runs it here when no
  // worker has taken it.
  auto measured = std::make_shared<emby::NetworkProfile>(profile);
  std::optional<vesk::Task> probe;
  if (play_mode != "direct" && max_bitrate < 1) {
    std::weak_ptr<App> weak = weak_from_this();
    probe = runTask([weak, ctx, backend, measured] {
      if (auto self = weak.lock()) *measured = self->ensureNetworkProfile(ctx, backend, *measured);
    });
  }
  vesk::Result<emby::PlaybackInfoResponse> info =
      vesk::Failf(vesk::ErrorCode::kNotFound, "no backend");
  if (backend) {
    auto [info_ctx, cancel] = vesk::WithTimeout(ctx, kPlaybackInfoLimit);
    info = backend->GetPlaybackInfoWithProfile(info_ctx, item.ID, max_bitrate, mpv_profile);
    cancel();
  }
  if (probe) {
    probe->Wait();
    out.profile = *measured;
  }
  if (ctx.Done()) return out;
  const std::vector<emby::MediaSource>* sources = &item.MediaSources;
  if (info && !info->MediaSources.empty()) {
    sources = &info->MediaSources;
    out.playSessionID = info->PlaySessionID;
  }
  if (!sources->empty()) {
    const emby::MediaSource* pick = &sources->front();
    if (!media_source_id.empty()) {
      for (const auto& s : *sources) {
        if (s.ID == media_source_id) {
          pick = &s;
          break;
        }
      }
    }
    out.source = *pick;
  }
  out.done = true;
  return out;
}

}  // namespace orvan::app
