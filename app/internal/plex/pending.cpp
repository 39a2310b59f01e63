// Operations still to be built.
#include "app/internal/plex/backend.h"

namespace orvan::plex {

using vesk::Context;
using namespace emby;

vesk::Result<ItemList> Backend::GetEpisodes(const Context&, std::string_view, std::string_view) { return ItemList{}; }
vesk::Result<ItemList> Backend::GetGenres(const Context&, std::string_view, const std::vector<std::string>&) {
  return ItemList{};
}
vesk::Result<BaseItem> Backend::GetItem(const Context&, std::string_view) { return vesk::Failf("plex: not built"); }
vesk::Result<ItemsResponse> Backend::GetItems(const Context&, const LibraryQuery&) { return ItemsResponse{}; }
vesk::Result<ItemList> Backend::GetLatest(const Context&, std::string_view, int64_t) { return ItemList{}; }
vesk::Result<std::vector<MediaSegment>> Backend::GetMediaSegments(const Context&, std::string_view) {
  return std::vector<MediaSegment>{};
}
vesk::Result<ItemList> Backend::GetNextUp(const Context&, int64_t) { return ItemList{}; }
vesk::Result<PlaybackInfoResponse> Backend::GetPlaybackInfo(const Context&, std::string_view, int64_t) {
  return PlaybackInfoResponse{};
}
vesk::Result<PlaybackInfoResponse> Backend::GetPlaybackInfoWithProfile(const Context&, std::string_view, int64_t,
                                                                       bool) {
  return PlaybackInfoResponse{};
}
vesk::Result<ItemList> Backend::GetResumeItems(const Context&, int64_t) { return ItemList{}; }
vesk::Result<ItemList> Backend::GetSeasons(const Context&, std::string_view) { return ItemList{}; }
vesk::Result<ItemList> Backend::GetSeriesNextUp(const Context&, std::string_view) { return ItemList{}; }
vesk::Result<ItemList> Backend::GetSeriesResume(const Context&, std::string_view) { return ItemList{}; }
vesk::Result<ItemList> Backend::GetSimilar(const Context&, std::string_view, int64_t) { return ItemList{}; }
vesk::Result<ItemList> Backend::GetViews(const Context&) { return ItemList{}; }
MPVStreamPlan Backend::PlanMPVStream(std::string_view, const MediaSource*, std::string_view, const config::PlayMode&,
                                     int64_t) {
  return {};
}
MPVStreamPlan Backend::PlanMPVStreamWithAudio(std::string_view, const MediaSource*, std::string_view,
                                              const config::PlayMode&, int64_t, std::optional<int64_t>) {
  return {};
}
NetworkProfile Backend::ProbeNetwork(const Context&) { return {}; }
vesk::Status Backend::ReportPlaybackProgress(const Context&, const PlaybackReport&) { return vesk::Ok(); }
vesk::Status Backend::ReportPlaybackStart(const Context&, const PlaybackReport&) { return vesk::Ok(); }
vesk::Status Backend::ReportPlaybackStopped(const Context&, const PlaybackReport&) { return vesk::Ok(); }
vesk::Result<ItemList> Backend::SearchPersons(const Context&, std::string_view, int64_t) { return ItemList{}; }
vesk::Status Backend::SetFavorite(const Context&, std::string_view, bool) { return vesk::Ok(); }
vesk::Status Backend::SetPlayed(const Context&, std::string_view, bool) { return vesk::Ok(); }
vesk::Status Backend::StopActiveEncodings(const Context&, std::string_view) { return vesk::Ok(); }
StreamTarget Backend::StreamURL(std::string_view, const MediaSource*, std::string_view, const config::PlayMode&,
                                std::optional<int64_t>, std::optional<int64_t>, int64_t) {
  return {};
}
vesk::Status Backend::SelectPartStreams(const Context&, const MediaSource&, std::optional<int64_t>,
                                        std::optional<int64_t>) {
  return vesk::Ok();
}
vesk::Result<plexMetadata> Backend::fetchMetadata(const Context&, std::string_view) {
  return vesk::Failf("plex: not built");
}
bool Backend::isFavorite(std::string_view) const { return false; }
std::vector<std::string> Backend::listFavoriteIDs() const { return {}; }
std::string Backend::buildHLSURL(std::string_view, std::string_view, const MediaSource*, std::optional<int64_t>,
                                 std::optional<int64_t>, int64_t) const {
  return "";
}
vesk::Status Backend::reportTimeline(const Context&, std::string_view, const PlaybackReport&) { return vesk::Ok(); }
void Backend::decorateItem(BaseItem&) const {}
void Backend::decorateItems(ItemList&) const {}
vesk::Result<ItemList> Backend::metadataList(const Context&, const std::string&, const vesk::QueryValues*, bool) {
  return ItemList{};
}

}  // namespace orvan::plex
