// Operations still to be built.
#include "app/internal/plex/backend.h"

namespace orvan::plex {

using vesk::Context;
using namespace emby;

// Gives the playback operations of Backend fixed answers: default-constructed values, an empty
// string or success. The parameters are unnamed, so no argument can influence a result. No body
// sends a request, reads a member or calls another method, which means that calls may come in any
// order and the Result and Status returns carry no error.
vesk::Result<PlaybackInfoResponse> Backend::GetPlaybackInfo(const Context&, std::string_view, int64_t) {
  return PlaybackInfoResponse{};
}
vesk::Result<PlaybackInfoResponse> Backend::GetPlaybackInfoWithProfile(const Context&, std::string_view, int64_t,
                                                                       bool) {
  return PlaybackInfoResponse{};
}
// The return type has no room for an error, so a caller sees nothing but the fields of a default
// plan.
MPVStreamPlan Backend::PlanMPVStream(std::string_view, const MediaSource*, std::string_view, const config::PlayMode&,
                                     int64_t) {
  return {};
}
MPVStreamPlan Backend::PlanMPVStreamWithAudio(std::string_view, const MediaSource*, std::string_view,
                                              const config::PlayMode&, int64_t, std::optional<int64_t>) {
  return {};
}
NetworkProfile Backend::ProbeNetwork(const Context&) { return {}; }
// Ok says only that the call returned; no report has gone to a server.
vesk::Status Backend::ReportPlaybackProgress(const Context&, const PlaybackReport&) { return vesk::Ok(); }
vesk::Status Backend::ReportPlaybackStart(const Context&, const PlaybackReport&) { return vesk::Ok(); }
vesk::Status Backend::ReportPlaybackStopped(const Context&, const PlaybackReport&) { return vesk::Ok(); }
vesk::Status Backend::StopActiveEncodings(const Context&, std::string_view) { return vesk::Ok(); }
StreamTarget Backend::StreamURL(std::string_view, const MediaSource*, std::string_view, const config::PlayMode&,
                                std::optional<int64_t>, std::optional<int64_t>, int64_t) {
  return {};
}
vesk::Status Backend::SelectPartStreams(const Context&, const MediaSource&, std::optional<int64_t>,
                                        std::optional<int64_t>) {
  return vesk::Ok();
}
// An empty string stands for having no URL, so it must be checked before it is used as one.
std::string Backend::buildHLSURL(std::string_view, std::string_view, const MediaSource*, std::optional<int64_t>,
                                 std::optional<int64_t>, int64_t) const {
  return "";
}
vesk::Status Backend::reportTimeline(const Context&, std::string_view, const PlaybackReport&) { return vesk::Ok(); }

}  // namespace orvan::plex
