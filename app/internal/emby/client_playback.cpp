// Playback: playback information with a device profile, stream URLs and libmpv
// stream plans, transcode stops and playback reports.

#include <fmt/format.h>

#include "app/internal/emby/client.h"
#include "framework/base/json_fields.h"
#include "framework/base/numbers.h"
#include "framework/base/str_util.h"

namespace orvan::emby {

namespace {

// Turns a server's media description into something a player can open, and tells the server how
// playback goes. Playback information is requested with a device profile built from the bitrate
// limit and the player type; a MediaSource then feeds StreamURL or the libmpv planners. Both
// choose between direct play and an HLS transcode, and a libmpv transcode plan is built on
// StreamURL, then completed with sidecar subtitles and request headers. URLs supplied by the
// server get the access token just where they point at its own origin. The stop and report calls
// share one request path and reduce its result to a status.
constexpr int64_t kUncappedProfileBitrate = 120'000'000;
// Used when the caller sets no limit. It also caps a transcode URL supplied by the server: one
// asking for 30'000'000 comes down to 20'000'000 even with max_bitrate 0.
constexpr int64_t kDefaultTranscodeBitrate = 20'000'000;

std::string Num(int64_t v) { return fmt::format("{}", v); }

// Takes the result as an rvalue so that the error can be moved out of its CallError wrapper; on
// success the returned string is dropped.
vesk::Status UnwrapStatus(std::expected<std::string, Client::CallError>&& r) {
  if (!r) return vesk::Fail(std::move(r).error().error);
  return vesk::Ok();
}

// The first entry of a comma-separated container list, trimmed and lower-cased.
std::string FirstContainer(const MediaSource* source) {
  if (source == nullptr) return "";
  std::string_view c = source->Container;
  // Without a comma find gives npos, and substr then keeps the whole text. " MP4,mov" ends up as
  // "mp4".
  c = c.substr(0, c.find(','));
  return vesk::AsciiLower(vesk::TrimSpace(c));
}

// Whether a stream of |source| does not fit under |limit| (below 1: no limit).
bool OverLimit(const MediaSource* source, int64_t limit) {
  if (limit < 1) return false;
  // An unknown bitrate counts as over the limit, since it cannot be shown to fit. At a limit of
  // 8'000'000 a source of exactly 8'000'000 still fits, one of 8'000'001 does not.
  return source == nullptr || source->Bitrate < 1 || limit < source->Bitrate;
}

// A direct URL that is really an HLS playlist is turned down, and the callers then build a static
// file URL instead.
bool HasDirectStream(const MediaSource* source) {
  return source != nullptr && (source->SupportsDirectPlay || source->SupportsDirectStream) &&
         !source->DirectStreamUrl.empty() && !isHLSURL(source->DirectStreamUrl);
}

// Falls back to the item id when the source is missing or has no id of its own.
std::string MediaSourceID(std::string_view item_id, const MediaSource* source) {
  if (source != nullptr && !source->ID.empty()) return source->ID;
  return std::string(item_id);
}

// Replaces the query of |url| after |edit| changed it; the text unchanged when it
// does not parse or |edit| says there is nothing to change.
template <class Edit>
std::string RewriteQuery(std::string_view url, Edit edit) {
  auto u = vesk::Url::Parse(url);
  if (!u) return std::string(url);
  vesk::QueryValues q = u->Query();
  // The original text is returned here because Encode writes the query anew, which can change key
  // order and escaping even if no value changed.
  if (!edit(q)) return std::string(url);
  u->raw_query = q.Encode();
  u->force_query = false;
  return u->String();
}

// Tells the server what the player can open: with libmpv many containers and codecs, otherwise
// MP4-family files with H.264 and AAC or MP3. isNativeDirectPlayCompatible checks for the same
// narrow set, so change the two together, or server and client disagree on what plays directly.
nlohmann::ordered_json DeviceProfile(int64_t rate, bool libmpv) {
  using J = nlohmann::ordered_json;
  J direct = {{"Container", libmpv ? "mkv,mp4,m4v,mov,webm,ts,m2ts,avi,flv,mpg,mpeg" : "mp4,m4v,mov"},
              {"Type", "Video"},
              {"VideoCodec", libmpv ? "h264,hevc,h265,av1,vp9,vp8,mpeg2video,mpeg4,vc1" : "h264"},
              {"AudioCodec", libmpv ? "aac,mp3,ac3,eac3,dts,dca,truehd,mlp,flac,alac,opus,vorbis,pcm_s16le,"
                                      "pcm_s24le,pcm_bluray,wma"
                                    : "aac,mp3"}};
  J transcode = {{"Container", "ts"},
                 {"Type", "Video"},
                 {"VideoCodec", "h264"},
                 {"AudioCodec", "aac"},
                 {"Protocol", "hls"},
                 {"Context", "Streaming"},
                 {"MaxAudioChannels", "2"},
                 {"MinSegments", 2},
                 {"BreakOnNonKeyFrames", true},
                 {"EnableSubtitlesInManifest", false}};
  J subs = J::array();
  if (libmpv) {
    // Text formats are asked for as separate files, which PlanMPVStreamWithAudio lists as
    // sidecars.
    for (const char* f : {"srt", "vtt", "webvtt", "ass", "ssa", "subrip", "mov_text"})
      subs.push_back({{"Format", f}, {"Method", "External"}});
    // These two are image-based and have no text form to deliver, so they stay in the stream.
    for (const char* f : {"pgssub", "dvdsub"}) subs.push_back({{"Format", f}, {"Method", "Embed"}});
  } else {
    for (const char* f : {"srt", "vtt", "ass", "ssa", "subrip", "pgssub", "dvdsub"})
      subs.push_back({{"Format", f}, {"Method", "Encode"}});
  }
  return J{{"Name", "Orvan"},
           {"MaxStreamingBitrate", rate},
           {"MaxStaticBitrate", rate},
           {"DirectPlayProfiles", J::array({direct})},
           {"TranscodingProfiles", J::array({transcode})},
           {"SubtitleProfiles", subs}};
}

}  // namespace

// Judges by container and codecs whether a player without libmpv can open the file as it is. A
// codec left empty is let through, and stream types other than audio and video are not looked at.
bool isNativeDirectPlayCompatible(const MediaSource* source) {
  if (source == nullptr) return false;
  if (!source->SupportsDirectPlay && !source->SupportsDirectStream && source->DirectStreamUrl.empty()) return false;
  std::string container = FirstContainer(source);
  if (container != "mp4" && container != "m4v" && container != "mov") return false;
  for (const MediaStream& s : source->MediaStreams) {
    std::string codec = vesk::AsciiLower(s.Codec);
    if (s.Type == "Audio") {
      // Extra audio tracks do not count when the default is known. With default index 1 in AAC, a
      // DTS track at index 2 that is not flagged as default is skipped; without a default index
      // that DTS track makes the result false.
      if (!s.IsDefault && source->DefaultAudioStreamIndex && *source->DefaultAudioStreamIndex != s.Index) continue;
      if (!codec.empty() && codec != "aac" && codec != "mp3") return false;
    } else if (s.Type == "Video") {
      if (!codec.empty() && codec != "h264" && codec != "avc") return false;
    }
  }
  return true;
}

// ASS and SSA keep their own extension, since a conversion would lose their styling; an unknown
// codec is requested as srt.
std::string subtitleDeliveryExt(std::string_view codec) {
  std::string c = vesk::AsciiLower(vesk::TrimSpace(codec));
  if (c == "ass" || c == "ssa") return c;
  if (c == "vtt" || c == "webvtt") return "vtt";
  return "srt";
}

// Searches the whole URL, not just its end, because a query string can follow the extension.
bool isHLSURL(std::string_view url) { return vesk::AsciiLower(url).find(".m3u8") != std::string::npos; }

// Lowers an existing VideoBitrate but does not raise or add one. With cap 8'000'000,
// VideoBitrate=20000000 becomes 8000000, while 4000000, a value that is no integer and a URL
// without the parameter come back unchanged.
std::string capTranscodeBitrate(std::string_view url, int64_t cap) {
  if (cap <= 0) return std::string(url);
  return RewriteQuery(url, [cap](vesk::QueryValues& q) {
    if (!q.Has("VideoBitrate")) return false;
    const std::string v = q.Get("VideoBitrate");
    auto current = vesk::ParseInt<int64_t>(v);
    if (!current || cap >= *current) return false;
    q.Set("VideoBitrate", Num(cap));
    return true;
  });
}

// Removes the subtitle choice from a transcode URL, so that the server does not draw a track which
// the libmpv plan already offers as a sidecar.
std::string stripTranscodeSubtitleParams(std::string_view url) {
  return RewriteQuery(url, [](vesk::QueryValues& q) {
    if (!q.Has("SubtitleStreamIndex") && !q.Has("SubtitleMethod")) return false;
    q.Del("SubtitleStreamIndex");
    q.Del("SubtitleMethod");
    return true;
  });
}

// Makes a URL from the server absolute and adds the token where it belongs. With token t,
// "/v/a.mp4?x=1" becomes the base URL followed by "/v/a.mp4?x=1&api_key=t".
Client::Resolved Client::resolveRelativeURL(std::string_view url, std::string_view token) const {
  const std::string base = BaseURL();
  Resolved r;
  if (url.starts_with("http://") || url.starts_with("https://")) {
    r.url = url;
    // An absolute URL may name another host; comparing origins keeps the token from being sent
    // there.
    r.trusted = !base.empty() && sameOriginRaw(url, base);
  } else {
    r.url = base;
    if (!url.starts_with("/")) r.url += '/';
    r.url += url;
    r.trusted = true;
  }
  if (r.trusted && !token.empty()) {
    std::string lower = vesk::AsciiLower(r.url);
    // A token already in the URL is not added twice. Lower-casing first also catches spellings
    // such as ApiKey=.
    if (lower.find("api_key=") == std::string::npos && lower.find("apikey=") == std::string::npos) {
      r.url += r.url.find('?') == std::string::npos ? '?' : '&';
      r.url += "api_key=" + vesk::QueryEscape(token);
    }
  }
  return r;
}

std::string Client::subtitleSidecarURL(std::string_view item_id, std::string_view media_source_id,
                                       std::string_view token, const MediaStream& stream) const {
  // The server's delivery URL is used if it names a separate file. Encode and Embed mean that the
  // track comes with the video, and a playlist is not a single subtitle file.
  if (!stream.DeliveryUrl.empty() && !isHLSURL(stream.DeliveryUrl) &&
      !vesk::EqualFoldAscii(stream.DeliveryMethod, "Encode") && !vesk::EqualFoldAscii(stream.DeliveryMethod, "Embed")) {
    return resolveRelativeURL(stream.DeliveryUrl, token).url;
  }
  std::string ext = vesk::PathEscape(subtitleDeliveryExt(stream.Codec));
  std::string url;
  if (IsJellyfin()) {
    url = fmt::format("{}/Videos/{}/{}/Subtitles/{}/Stream.{}", BaseURL(), vesk::PathSegment(item_id),
                      vesk::PathSegment(media_source_id), stream.Index, ext);
  } else {
    // The two server kinds differ by one path segment: stream 3 as srt ends in
    // Subtitles/3/0/Stream.srt here and in Subtitles/3/Stream.srt on Jellyfin.
    url = fmt::format("{}/Videos/{}/{}/Subtitles/{}/0/Stream.{}", BaseURL(), vesk::PathSegment(item_id),
                      vesk::PathSegment(media_source_id), stream.Index, ext);
  }
  if (!token.empty()) url += "?api_key=" + vesk::QueryEscape(token);
  return url;
}

// Static=true asks for the file as stored. The token is part of the query, so the URL also works
// in a player that does not send the client's headers.
std::string Client::DirectStaticURL(std::string_view item_id, std::string_view container,
                                    std::string_view source_id, std::string_view play_session_id) const {
  const std::string token = AccessToken();
  vesk::QueryValues q;
  q.Set("Static", "true");
  q.Set("MediaSourceId", std::string(source_id));
  q.Set("DeviceId", DeviceID());
  if (!token.empty()) q.Set("api_key", token);
  if (!play_session_id.empty()) q.Set("PlaySessionId", std::string(play_session_id));
  return fmt::format("{}/Videos/{}/stream.{}?{}", BaseURL(), vesk::PathSegment(item_id), vesk::PathEscape(container),
                     q.Encode());
}

vesk::Result<PlaybackInfoResponse> Client::GetPlaybackInfoWithProfile(const vesk::Context& ctx,
                                                                      std::string_view item_id, int64_t max_bitrate,
                                                                      bool libmpv) {
  const std::string user = UserID();
  if (user.empty()) return vesk::Failf("not authenticated");
  vesk::QueryValues q;
  q.Set("UserId", user);
  q.Set("IsPlayback", "true");
  q.Set("AutoOpenLiveStream", "true");
  if (max_bitrate > 0) q.Set("MaxStreamingBitrate", Num(max_bitrate));
  // The query leaves out an absent limit, but the profile needs a number, so a limit of 0 or less
  // becomes kUncappedProfileBitrate.
  const int64_t rate = max_bitrate > 0 ? max_bitrate : kUncappedProfileBitrate;
  nlohmann::ordered_json body = {{"UserId", user},
                                 {"MaxStreamingBitrate", rate},
                                 {"IsPlayback", true},
                                 {"AutoOpenLiveStream", true},
                                 {"DeviceProfile", DeviceProfile(rate, libmpv)}};
  PlaybackInfoResponse resp;
  // The call fills resp through Into, so resp may be used only after r has been checked.
  auto r = doJSONWithFinalURL(ctx, "POST", "/Items/" + vesk::PathSegment(item_id) + "/PlaybackInfo", q,
                              vesk::json::CompactText(body), Into(resp));
  if (!r) return vesk::Fail(std::move(r).error().error);
  return resp;
}

vesk::Result<PlaybackInfoResponse> Client::GetPlaybackInfo(const vesk::Context& ctx, std::string_view item_id,
                                                           int64_t max_bitrate) {
  return GetPlaybackInfoWithProfile(ctx, item_id, max_bitrate, true);
}

// The mode decides first: HLS and direct are taken as given, and just the remaining modes weigh
// format, limit and track choice. An empty base URL or item id gives an empty target.
StreamTarget Client::StreamURL(std::string_view item_id, const MediaSource* source, std::string_view play_session_id,
                               const config::PlayMode& mode, std::optional<int64_t> audio_index,
                               std::optional<int64_t> subtitle_index, int64_t max_bitrate) {
  const std::string base = BaseURL();
  if (base.empty() || item_id.empty()) return {};
  std::string container = FirstContainer(source);
  if (container.empty()) container = "mp4";
  // A negative index means no subtitle, so it does not force a transcode.
  const bool burn_subtitle = subtitle_index && *subtitle_index >= 0;
  const bool transcode = OverLimit(source, max_bitrate) || audio_index.has_value() || burn_subtitle;
  bool direct;
  if (mode == config::kPlayModeHLS) {
    direct = false;
  } else if (mode == config::kPlayModeDirect) {
    direct = true;
  } else {
    direct = isNativeDirectPlayCompatible(source) && !transcode;
  }
  const std::string token = AccessToken();
  const std::string source_id = MediaSourceID(item_id, source);
  if (direct) {
    if (HasDirectStream(source)) return {resolveRelativeURL(source->DirectStreamUrl, token).url, "DirectPlay"};
    return {DirectStaticURL(item_id, container, source_id, play_session_id), "DirectPlay"};
  }
  const int64_t video_bitrate = max_bitrate >= 1 ? max_bitrate : kDefaultTranscodeBitrate;
  // The server made its transcode URL without knowing the caller's track choice, so it is used
  // when neither index is given. Even a subtitle index of -1 leads to the URL built below, which
  // then has no subtitle parameters.
  if (source != nullptr && !source->TranscodingUrl.empty() && !audio_index && !subtitle_index) {
    return {capTranscodeBitrate(resolveRelativeURL(source->TranscodingUrl, token).url, video_bitrate), "Transcode"};
  }
  vesk::QueryValues q;
  q.Set("MediaSourceId", source_id);
  q.Set("DeviceId", DeviceID());
  q.Set("VideoCodec", "h264");
  q.Set("AudioCodec", "aac");
  q.Set("MaxAudioChannels", "2");
  q.Set("TranscodingMaxAudioChannels", "2");
  q.Set("SegmentContainer", "ts");
  q.Set("MinSegments", "2");
  q.Set("BreakOnNonKeyFrames", "true");
  q.Set("EnableAutoStreamCopy", "true");
  if (!token.empty()) q.Set("api_key", token);
  if (!play_session_id.empty()) q.Set("PlaySessionId", std::string(play_session_id));
  q.Set("VideoBitrate", Num(video_bitrate));
  if (audio_index) q.Set("AudioStreamIndex", Num(*audio_index));
  if (burn_subtitle) {
    q.Set("SubtitleStreamIndex", Num(*subtitle_index));
    q.Set("SubtitleMethod", "Encode");
  }
  return {fmt::format("{}/Videos/{}/master.m3u8?{}", base, vesk::PathSegment(item_id), q.Encode()), "Transcode"};
}

// libmpv opens far more formats, so in automatic mode the bitrate alone decides between direct
// play and HLS. |audio_index| takes effect in a transcode; a direct plan hands over the file with
// its tracks and carries no audio choice.
MPVStreamPlan Client::PlanMPVStreamWithAudio(std::string_view item_id, const MediaSource* source,
                                             std::string_view play_session_id, const config::PlayMode& mode,
                                             int64_t max_bitrate, std::optional<int64_t> audio_index) {
  // One snapshot supplies the base URL, token, server kind and header value, so these agree with
  // each other even if the session changes midway.
  const SessionSnapshot snap = sessionSnapshot();
  if (snap.base_url.empty() || item_id.empty()) return {};
  std::string container = FirstContainer(source);
  if (container.empty()) container = "mkv";
  bool direct;
  if (mode == config::kPlayModeDirect) {
    direct = true;
  } else if (mode == config::kPlayModeHLS) {
    direct = false;
  } else {
    direct = !OverLimit(source, max_bitrate);
  }

  MPVStreamPlan plan;
  const std::string source_id = MediaSourceID(item_id, source);
  if (source != nullptr) {
    for (const MediaStream& s : source->MediaStreams) {
      if (s.Type != "Subtitle") continue;
      // Keeps text tracks, and other external tracks if they have a delivery URL. An image track
      // inside the file cannot become a sidecar and is left out.
      if (!IsTextSubtitle(s) && !(s.IsExternal && !vesk::TrimSpace(s.DeliveryUrl).empty())) continue;
      if (direct && !s.IsExternal) continue;  // The player finds it inside the file.
      // For a file with an embedded srt track and an external ass track, a direct plan lists the
      // ass track and a transcode lists both. The last value marks tracks that come from inside
      // the file.
      plan.ExternalSubtitles.push_back(ExternalSubtitle{s.Index, subtitleSidecarURL(item_id, source_id, snap.token, s),
                                                        Label(s), s.Language, s.IsDefault, !s.IsExternal});
    }
  }

  if (direct) {
    plan.URL = HasDirectStream(source) ? resolveRelativeURL(source->DirectStreamUrl, snap.token).url
                                       : DirectStaticURL(item_id, container, source_id, play_session_id);
    plan.PlayMethod = "DirectPlay";
  } else {
    // HLS is passed because the choice was made above; given the caller's mode, StreamURL would
    // apply its own codec test and might pick direct play. Subtitles travel as sidecars, hence no
    // subtitle index.
    StreamTarget t = StreamURL(item_id, source, play_session_id, std::string(config::kPlayModeHLS), audio_index,
                               std::nullopt, max_bitrate);
    // Matters when StreamURL returned the server's own transcode URL, which may carry a subtitle
    // selection.
    plan.URL = stripTranscodeSubtitleParams(t.URL);
    plan.PlayMethod = t.PlayMethod;
  }

  // A direct URL can lead to another host. It then gets no headers, so the session's credentials
  // are not sent there.
  if (sameOriginRaw(plan.URL, snap.base_url)) {
    // libmpv repeats its header lines on every request, redirects to other hosts
    // included. A URL that carries the token itself needs no credential header,
    // so then only the token-free authorization value is sent.
    std::string lower = vesk::AsciiLower(plan.URL);
    const bool url_has_key =
        lower.find("api_key=") != std::string::npos || lower.find("apikey=") != std::string::npos;
    std::string auth = url_has_key ? AuthWithoutToken() : snap.auth;
    plan.Headers.push_back((snap.kind == config::kServerJellyfin ? "Authorization: " : "X-Emby-Authorization: ") +
                           auth);
    // With api_key=tok in the URL the plan has one header; with a session token but no key in the
    // URL it has two.
    if (!snap.token.empty() && !url_has_key) plan.Headers.push_back("X-Emby-Token: " + snap.token);
  }
  return plan;
}

MPVStreamPlan Client::PlanMPVStream(std::string_view item_id, const MediaSource* source,
                                    std::string_view play_session_id, const config::PlayMode& mode,
                                    int64_t max_bitrate) {
  return PlanMPVStreamWithAudio(item_id, source, play_session_id, mode, max_bitrate, std::nullopt);
}

// The device id is sent in both cases; a play session id narrows the request to that session, and
// an empty one is left out.
vesk::Status Client::StopActiveEncodings(const vesk::Context& ctx, std::string_view play_session_id) {
  vesk::QueryValues q;
  q.Set("DeviceId", DeviceID());
  if (!play_session_id.empty()) q.Set("PlaySessionId", std::string(play_session_id));
  return UnwrapStatus(doJSONWithFinalURL(ctx, "DELETE", "/Videos/ActiveEncodings", q, std::nullopt, nullptr));
}

// The start, progress and stopped reports differ in their path alone. Passing nullptr means that
// no reply is decoded, so an empty answer is fine.
vesk::Status Client::ReportPlaybackStart(const vesk::Context& ctx, const PlaybackReport& report) {
  return UnwrapStatus(
      doJSONWithFinalURL(ctx, "POST", "/Sessions/Playing", {}, vesk::json::ToText(report), nullptr));
}

vesk::Status Client::ReportPlaybackProgress(const vesk::Context& ctx, const PlaybackReport& report) {
  return UnwrapStatus(
      doJSONWithFinalURL(ctx, "POST", "/Sessions/Playing/Progress", {}, vesk::json::ToText(report), nullptr));
}

vesk::Status Client::ReportPlaybackStopped(const vesk::Context& ctx, const PlaybackReport& report) {
  return UnwrapStatus(
      doJSONWithFinalURL(ctx, "POST", "/Sessions/Playing/Stopped", {}, vesk::json::ToText(report), nullptr));
}

}  // namespace orvan::emby
