// Stream URLs, libmpv stream plans and their helpers; no request is made.
#include <gtest/gtest.h>

#include "app/internal/emby/client.h"

namespace orvan::emby {
namespace {

const std::string kBase = "http://srv:8096";

// Builds a fresh client per call, so a kind or session set in one test cannot reach another. The
// empty first argument of SetSession keeps the kBase address given at construction, and an empty
// token makes a client whose URLs carry no api_key.
std::shared_ptr<Client> SignedIn(const char* kind = "emby", const char* token = "tok") {
  auto c = Client::NewClient(kBase, "dev");
  c->SetServerType(kind);
  c->SetSession("", "u1", "bob", token, "sid", "Den");
  return c;
}

// Flags, language and delivery fields keep their defaults; tests that need them set them on the
// returned copy.
MediaStream Stream(const char* type, const char* codec, int64_t index) {
  MediaStream s;
  s.Type = type;
  s.Codec = codec;
  s.Index = index;
  return s;
}

// A source that passes every native direct play check: mp4, h264, aac and direct support. Tests
// copy it and change what they study, so a different result can be traced to that change. The
// bitrate is known, which matters wherever a limit is compared.
MediaSource Mp4Source() {
  MediaSource s;
  s.ID = "ms1";
  s.Container = "mp4";
  s.Bitrate = 6'000'000;
  s.SupportsDirectPlay = true;
  s.MediaStreams = {Stream("Video", "h264", 0), Stream("Audio", "aac", 1)};
  return s;
}

// Each block starts from its own copy of base, and push_back stores a copy of s. Later edits to s
// in a block therefore build on the earlier ones without altering rows already added.
TEST(NativeDirectPlay, Table) {
  struct Case {
    const char* name;
    MediaSource src;
    bool want;
  };
  MediaSource base = Mp4Source();
  std::vector<Case> cases;
  cases.push_back({"mp4 h264 aac", base, true});
  {
    MediaSource s = base;
    // The first entry of the container list decides: this one reads as mkv and is refused,
    // although mp4 follows it.
    s.Container = " MKV ,mp4";
    cases.push_back({"mkv first", s, false});
  }
  {
    MediaSource s = base;
    s.SupportsDirectPlay = false;
    cases.push_back({"no direct support", s, false});
    // SupportsDirectPlay is still false here, so the address alone makes the source eligible.
    s.DirectStreamUrl = "/x";
    cases.push_back({"direct url counts", s, true});
  }
  {
    MediaSource s = base;
    // With no default index and no default flag, one unsupported audio track is enough to refuse
    // the source, even though aac comes first. Naming index 1 as the default narrows the check to
    // aac. Flagging the DTS track then refuses the source again, although the index still points
    // at aac.
    s.MediaStreams.push_back(Stream("Audio", "DTS", 2));
    cases.push_back({"dts track", s, false});
    s.DefaultAudioStreamIndex = 1;
    cases.push_back({"dts not the default", s, true});
    s.MediaStreams.back().IsDefault = true;
    cases.push_back({"dts flagged default", s, false});
  }
  {
    MediaSource s = base;
    // Codec names are compared without regard to case, and avc counts as another name for h264.
    s.MediaStreams[0].Codec = "HEVC";
    cases.push_back({"hevc", s, false});
    s.MediaStreams[0].Codec = "AVC";
    cases.push_back({"avc", s, true});
  }
  {
    MediaSource s = base;
    s.MediaStreams.push_back(Stream("Subtitle", "pgssub", 3));
    cases.push_back({"subtitles ignored", s, true});
  }
  for (const auto& c : cases) EXPECT_EQ(isNativeDirectPlayCompatible(&c.src), c.want) << c.name;
  EXPECT_FALSE(isNativeDirectPlayCompatible(nullptr));
}

// The extension helper trims and lower-cases the codec, and falls back to srt for an empty name or
// a picture format such as pgssub. The HLS check ignores case and still matches when a query
// follows the path.
TEST(StreamHelpers, Table) {
  EXPECT_EQ(subtitleDeliveryExt(" WebVTT "), "vtt");
  EXPECT_EQ(subtitleDeliveryExt("vtt"), "vtt");
  EXPECT_EQ(subtitleDeliveryExt("ASS"), "ass");
  EXPECT_EQ(subtitleDeliveryExt("ssa"), "ssa");
  EXPECT_EQ(subtitleDeliveryExt("pgssub"), "srt");
  EXPECT_EQ(subtitleDeliveryExt(""), "srt");
  EXPECT_TRUE(isHLSURL("/videos/1/MAIN.M3U8?x=1"));
  EXPECT_FALSE(isHLSURL("/videos/1/stream.mkv"));

  struct Case {
    const char* url;
    int64_t cap;
    const char* want;
  };
  // The cap only lowers a rate: 40000000 under a cap of 20000000 becomes 20000000, while 3000000
  // under 8000000 stays. A cap of 0 means no cap, and a rate that is not a number is left alone.
  // The row with b before a shows that a URL without VideoBitrate comes back with its query order
  // intact.
  constexpr Case kCases[] = {
      {"http://s/v/master.m3u8?VideoBitrate=40000000&a=1", 20000000,
       "http://s/v/master.m3u8?VideoBitrate=20000000&a=1"},
      {"http://s/v/master.m3u8?VideoBitrate=3000000", 8000000, "http://s/v/master.m3u8?VideoBitrate=3000000"},
      {"http://s/v/master.m3u8?VideoBitrate=abc", 1, "http://s/v/master.m3u8?VideoBitrate=abc"},
      {"http://s/v/master.m3u8?b=2&a=1", 1, "http://s/v/master.m3u8?b=2&a=1"},
      {"http://s/v/master.m3u8?VideoBitrate=40000000", 0, "http://s/v/master.m3u8?VideoBitrate=40000000"},
  };
  for (const auto& c : kCases) EXPECT_EQ(capTranscodeBitrate(c.url, c.cap), c.want) << c.url;

  // Removing the subtitle keys re-encodes the query, which sorts it, so z=1&a=2 becomes a=2&z=1.
  // When there is nothing to remove, the second check expects the original order.
  EXPECT_EQ(stripTranscodeSubtitleParams("http://s/m.m3u8?SubtitleStreamIndex=3&SubtitleMethod=Encode&z=1&a=2"),
            "http://s/m.m3u8?a=2&z=1");
  EXPECT_EQ(stripTranscodeSubtitleParams("http://s/m.m3u8?z=1&a=2"), "http://s/m.m3u8?z=1&a=2");
}

// Which branch StreamURL takes in each mode.
TEST(StreamURL, Choices) {
  auto c = SignedIn();
  MediaSource native = Mp4Source();
  // The container reads as mkv, which rules out native play in auto mode but gives the .mkv
  // extension in direct mode.
  MediaSource mkv = Mp4Source();
  mkv.Container = "MKV ,mp4";
  MediaSource with_tc = mkv;
  with_tc.TranscodingUrl = "/videos/i1/master.m3u8?VideoBitrate=40000000&MediaSourceId=ms1";
  // Zero stands for an unknown rate, which cannot be shown to fit a limit and so leads to a
  // transcode once a limit is set.
  MediaSource no_rate = native;
  no_rate.Bitrate = 0;

  struct Case {
    const char* name;
    const MediaSource* src;
    const char* mode;
    std::optional<int64_t> audio, sub;
    int64_t limit;
    const char* want_method;
    const char* want_prefix;
  };
  // The path's letter case tells the two transcode branches apart: /Videos/ is built by the
  // client, /videos/ comes from the source's TranscodingUrl. A given audio index forces a
  // transcode in auto mode and bypasses the server's address. A subtitle of -1 leaves direct play
  // possible, yet still counts as a given value and bypasses that address too. Without a source,
  // an unknown mode transcodes and direct falls back to mp4.
  const Case kCases[] = {
      {"native auto", &native, "auto", {}, {}, 0, "DirectPlay", "http://srv:8096/Videos/i1/stream.mp4?"},
      {"mkv auto transcodes", &mkv, "auto", {}, {}, 0, "Transcode", "http://srv:8096/Videos/i1/master.m3u8?"},
      {"mkv direct", &mkv, "direct", {}, {}, 0, "DirectPlay", "http://srv:8096/Videos/i1/stream.mkv?"},
      {"unknown rate over a limit", &no_rate, "auto", {}, {}, 8000000, "Transcode",
       "http://srv:8096/Videos/i1/master.m3u8?"},
      {"audio index forces transcode", &native, "auto", 1, {}, 0, "Transcode",
       "http://srv:8096/Videos/i1/master.m3u8?"},
      {"audio index skips server url", &with_tc, "hls", 1, {}, 0, "Transcode",
       "http://srv:8096/Videos/i1/master.m3u8?"},
      {"subtitle -1 keeps direct", &native, "auto", {}, -1, 0, "DirectPlay", "http://srv:8096/Videos/i1/stream.mp4?"},
      {"subtitle -1 still blocks server url", &with_tc, "hls", {}, -1, 0, "Transcode",
       "http://srv:8096/Videos/i1/master.m3u8?"},
      {"server transcode url", &with_tc, "hls", {}, {}, 0, "Transcode", "http://srv:8096/videos/i1/master.m3u8?"},
      {"no source", nullptr, "bogus", {}, {}, 0, "Transcode", "http://srv:8096/Videos/i1/master.m3u8?"},
      {"no source direct", nullptr, "direct", {}, {}, 0, "DirectPlay", "http://srv:8096/Videos/i1/stream.mp4?"},
  };
  // Only the method and the start of the URL are compared; the Queries test checks full query
  // strings.
  for (const auto& t : kCases) {
    StreamTarget got = c->StreamURL("i1", t.src, "ps", t.mode, t.audio, t.sub, t.limit);
    EXPECT_EQ(got.PlayMethod, t.want_method) << t.name;
    EXPECT_TRUE(got.URL.starts_with(t.want_prefix)) << t.name << ": " << got.URL;
  }
}

TEST(StreamURL, Queries) {
  auto c = SignedIn();
  MediaSource native = Mp4Source();
  // The item id is escaped as a path segment, so its space becomes %20. Query keys are sorted by
  // byte value, which puts capitals ahead of api_key.
  EXPECT_EQ(c->StreamURL("i 1", &native, "ps", "direct", {}, {}, 0).URL,
            "http://srv:8096/Videos/i%201/stream.mp4?DeviceId=dev&MediaSourceId=ms1&PlaySessionId=ps&Static=true&"
            "api_key=tok");
  // The empty play session id leaves out its key. Audio 2 and subtitle 4 become stream indexes,
  // the subtitle adds SubtitleMethod=Encode, and the limit of 8000000 is written as VideoBitrate.
  EXPECT_EQ(c->StreamURL("i1", &native, "", "hls", 2, 4, 8000000).URL,
            "http://srv:8096/Videos/i1/master.m3u8?AudioCodec=aac&AudioStreamIndex=2&BreakOnNonKeyFrames=true&"
            "DeviceId=dev&EnableAutoStreamCopy=true&MaxAudioChannels=2&MediaSourceId=ms1&MinSegments=2&"
            "SegmentContainer=ts&SubtitleMethod=Encode&SubtitleStreamIndex=4&TranscodingMaxAudioChannels=2&"
            "VideoBitrate=8000000&VideoCodec=h264&api_key=tok");
  // The server's transcode URL is capped at 20 Mbit/s without a limit and never raised.
  MediaSource tc = native;
  tc.TranscodingUrl = "/videos/i1/master.m3u8?VideoBitrate=40000000";
  EXPECT_EQ(c->StreamURL("i1", &tc, "", "hls", {}, {}, 0).URL,
            "http://srv:8096/videos/i1/master.m3u8?VideoBitrate=20000000&api_key=tok");
  // The missing leading slash is supplied when the path is joined to the base. The rate of 3000000
  // is below the 8000000 limit, so it stays.
  tc.TranscodingUrl = "videos/i1/master.m3u8?VideoBitrate=3000000";
  EXPECT_EQ(c->StreamURL("i1", &tc, "", "hls", {}, {}, 8000000).URL,
            "http://srv:8096/videos/i1/master.m3u8?VideoBitrate=3000000&api_key=tok");
  // Empty inputs give nothing to play.
  EXPECT_EQ(c->StreamURL("", &tc, "", "hls", {}, {}, 0), StreamTarget{});
  // A client without a base address has nothing to join the path to. Comparing whole StreamTarget
  // values also requires PlayMethod to be empty.
  EXPECT_EQ(Client::NewClient("", "d")->StreamURL("i1", &tc, "", "hls", {}, {}, 0), StreamTarget{});
}

// Reaches the resolver through StreamURL in direct mode. The token is appended after the existing
// query without sorting it, and only when the address is on the server's origin and has no key
// yet. API_KEY and ApiKey both count as a key, so none is added twice.
TEST(ResolveDirectStreamURL, Table) {
  auto c = SignedIn();
  struct Case {
    const char* direct_url;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"videos/i1/stream.mkv?static=true", "http://srv:8096/videos/i1/stream.mkv?static=true&api_key=tok"},
      {"/videos/i1/stream.mkv", "http://srv:8096/videos/i1/stream.mkv?api_key=tok"},
      {"/videos/i1/stream.mkv?API_KEY=x", "http://srv:8096/videos/i1/stream.mkv?API_KEY=x"},
      {"/videos/i1/stream.mkv?ApiKey=x", "http://srv:8096/videos/i1/stream.mkv?ApiKey=x"},
      {"http://srv:8096/v.mkv", "http://srv:8096/v.mkv?api_key=tok"},
      // Another host never receives the token.
      {"http://cdn.example/v.mkv", "http://cdn.example/v.mkv"},
      // Not lower-case "http": treated as relative to the server.
      {"HTTP://x/v.mkv", "http://srv:8096/HTTP://x/v.mkv?api_key=tok"},
  };
  for (const auto& t : kCases) {
    MediaSource s = Mp4Source();
    s.DirectStreamUrl = t.direct_url;
    EXPECT_EQ(c->StreamURL("i1", &s, "", "direct", {}, {}, 0).URL, t.want) << t.direct_url;
  }
  // A playlist in DirectStreamUrl is passed over, whatever the case of its suffix, and the client
  // builds its own static stream address instead.
  MediaSource hls = Mp4Source();
  hls.DirectStreamUrl = "/videos/i1/MAIN.M3U8";
  EXPECT_TRUE(c->StreamURL("i1", &hls, "", "direct", {}, {}, 0).URL.starts_with(kBase + "/Videos/i1/stream.mp4?"))
      << "an HLS address is not a direct stream";
}

// Here auto mode weighs only the bitrate against the limit. The mkv container, which makes
// StreamURL transcode in auto mode, does not matter to this plan.
TEST(PlanMPVStream, DirectOrTranscode) {
  auto c = SignedIn();
  MediaSource src = Mp4Source();
  src.Container = "mkv";
  struct Case {
    const char* mode;
    int64_t bitrate;
    int64_t limit;
    const char* want;
  };
  // A limit of 0 means unlimited, so even an unknown rate plays directly. An explicit mode
  // overrides the comparison: direct keeps 90000000 over a limit of 8000000, and hls transcodes at
  // a rate of 1.
  constexpr Case kCases[] = {
      {"auto", 6'000'000, 8'000'000, "DirectPlay"},  // within the limit whatever the codecs
      {"auto", 0, 8'000'000, "Transcode"},           // unknown rate over a limit
      {"auto", 9'000'000, 8'000'000, "Transcode"},
      {"auto", 0, 0, "DirectPlay"},
      {"direct", 90'000'000, 8'000'000, "DirectPlay"},
      {"hls", 1, 0, "Transcode"},
  };
  for (const auto& t : kCases) {
    src.Bitrate = t.bitrate;
    MPVStreamPlan p = c->PlanMPVStreamWithAudio("i1", &src, "ps", t.mode, t.limit, std::nullopt);
    EXPECT_EQ(p.PlayMethod, t.want) << t.mode << " " << t.bitrate << " " << t.limit;
  }
  // Without a source the extension falls back to mkv here, where StreamURL falls back to mp4.
  EXPECT_TRUE(c->PlanMPVStreamWithAudio("i1", nullptr, "", "direct", 0, {}).URL.starts_with(
      kBase + "/Videos/i1/stream.mkv?"));
  // An empty item id gives a wholly empty plan, with no method, headers or subtitles.
  EXPECT_EQ(c->PlanMPVStreamWithAudio("", &src, "", "auto", 0, {}), MPVStreamPlan{});
}

// A libmpv transcode never asks the server to burn a subtitle in.
TEST(PlanMPVStream, TranscodeDropsSubtitleKeys) {
  auto c = SignedIn();
  MediaSource src = Mp4Source();
  // The rate of 1000 lies below any cap used here, so the subtitle keys are the only part of the
  // query that can change.
  src.TranscodingUrl = "/videos/i1/master.m3u8?SubtitleStreamIndex=3&SubtitleMethod=Encode&VideoBitrate=1000";
  MPVStreamPlan p = c->PlanMPVStreamWithAudio("i1", &src, "", "hls", 0, {});
  EXPECT_EQ(p.URL, "http://srv:8096/videos/i1/master.m3u8?VideoBitrate=1000&api_key=tok");
}

TEST(PlanMPVStream, Subtitles) {
  MediaSource src = Mp4Source();
  // Expected in the list only for hls, where it needs an address of its own; a direct stream
  // already carries it inside the file.
  MediaStream embedded_text = Stream("Subtitle", "srt", 2);
  MediaStream external_text = Stream("Subtitle", "WebVTT", 3);
  external_text.IsExternal = true;
  external_text.Language = "eng";
  external_text.IsDefault = true;
  // Expected in no list: an embedded picture track has neither a text form to request nor a
  // delivery address.
  MediaStream embedded_picture = Stream("Subtitle", "pgssub", 4);
  // A picture track is listed when it is external and has a usable address. That address is taken
  // as given, with the token added because it belongs to the server.
  MediaStream external_picture = Stream("Subtitle", "pgssub", 5);
  external_picture.IsExternal = true;
  external_picture.DeliveryUrl = "/Videos/i1/ms1/Subtitles/5/Stream.sup";
  external_picture.DeliveryMethod = "External";
  MediaStream blank_picture = Stream("Subtitle", "dvdsub", 8);  // no address to fetch it from
  blank_picture.IsExternal = true;
  blank_picture.DeliveryUrl = "   ";
  // An absolute address on another host is used unchanged and without the token.
  MediaStream delivered = Stream("Subtitle", "ass", 6);
  delivered.IsExternal = true;
  delivered.DeliveryMethod = "External";
  delivered.DeliveryUrl = "http://cdn.example/s.ass";
  // The expected lists follow this insertion order, after the video and audio tracks already in
  // the source.
  src.MediaStreams.insert(src.MediaStreams.end(),
                          {embedded_text, external_text, embedded_picture, external_picture, blank_picture, delivered});

  struct Case {
    const char* kind;
    const char* mode;
    std::vector<std::string> want_urls;
  };
  // For built addresses, emby has an extra /0/ segment before the file name and jellyfin has none.
  // Delivered addresses are the same for both kinds. The hls rows differ from the direct ones only
  // by the embedded text track, index 2.
  const Case kCases[] = {
      {"emby", "direct",
       {"http://srv:8096/Videos/i1/ms1/Subtitles/3/0/Stream.vtt?api_key=tok",
        "http://srv:8096/Videos/i1/ms1/Subtitles/5/Stream.sup?api_key=tok", "http://cdn.example/s.ass"}},
      {"jellyfin", "direct",
       {"http://srv:8096/Videos/i1/ms1/Subtitles/3/Stream.vtt?api_key=tok",
        "http://srv:8096/Videos/i1/ms1/Subtitles/5/Stream.sup?api_key=tok", "http://cdn.example/s.ass"}},
      {"emby", "hls",
       {"http://srv:8096/Videos/i1/ms1/Subtitles/2/0/Stream.srt?api_key=tok",
        "http://srv:8096/Videos/i1/ms1/Subtitles/3/0/Stream.vtt?api_key=tok",
        "http://srv:8096/Videos/i1/ms1/Subtitles/5/Stream.sup?api_key=tok", "http://cdn.example/s.ass"}},
      {"jellyfin", "hls",
       {"http://srv:8096/Videos/i1/ms1/Subtitles/2/Stream.srt?api_key=tok",
        "http://srv:8096/Videos/i1/ms1/Subtitles/3/Stream.vtt?api_key=tok",
        "http://srv:8096/Videos/i1/ms1/Subtitles/5/Stream.sup?api_key=tok", "http://cdn.example/s.ass"}},
  };
  for (const auto& t : kCases) {
    auto c = SignedIn(t.kind);
    MPVStreamPlan p = c->PlanMPVStreamWithAudio("i1", &src, "", t.mode, 0, {});
    std::vector<std::string> urls;
    for (const auto& s : p.ExternalSubtitles) urls.push_back(s.URL);
    EXPECT_EQ(urls, t.want_urls) << t.kind << " " << t.mode;
  }
  auto c = SignedIn("emby");
  MPVStreamPlan p = c->PlanMPVStreamWithAudio("i1", &src, "", "hls", 0, {});
  // Stops the test on a wrong count, since the lines below index into the vector. The four entries
  // are tracks 2, 3, 5 and 6.
  ASSERT_EQ(p.ExternalSubtitles.size(), 4u);
  // The expected value borrows the URL from the result, so this checks the other fields only; the
  // table above covers the addresses. The label is the upper-cased codec, preceded by the
  // upper-cased language when there is one.
  EXPECT_EQ(p.ExternalSubtitles[0], (ExternalSubtitle{2, p.ExternalSubtitles[0].URL, "SRT", "", false, true}));
  EXPECT_EQ(p.ExternalSubtitles[1],
            (ExternalSubtitle{3, p.ExternalSubtitles[1].URL, "ENG \u00b7 WEBVTT", "eng", true, false}));
}

// The playlist address is rejected, so the client builds one from the item. With no source id the
// item id takes its place, giving i1/i1, and subrip maps to srt. An empty token adds no query at
// all.
TEST(PlanMPVStream, SidecarWithoutToken) {
  auto c = SignedIn("jellyfin", "");
  MediaSource src = Mp4Source();
  src.ID = "";
  MediaStream s = Stream("Subtitle", "subrip", 7);
  s.IsExternal = true;
  s.DeliveryUrl = "/Videos/i1/i1/Subtitles/7/Stream.m3u8";  // an HLS playlist is not a file
  src.MediaStreams.push_back(s);
  MPVStreamPlan p = c->PlanMPVStreamWithAudio("i1", &src, "", "direct", 0, {});
  ASSERT_EQ(p.ExternalSubtitles.size(), 1u);
  EXPECT_EQ(p.ExternalSubtitles[0].URL, "http://srv:8096/Videos/i1/i1/Subtitles/7/Stream.srt");
}

// Header lines go only to the server's own origin, and a URL that carries the
// token gets no token-bearing header that a redirect could carry elsewhere.
TEST(PlanMPVStream, Headers) {
  // The client reads the real machine name, so the expected header has to be built at run time.
  const std::string host = DefaultDeviceName();
  const std::string auth_no_token =
      "MediaBrowser Client=\"Orvan\", Device=\"" + host + "\", DeviceId=\"dev\", Version=\"1.11.0\"";
  struct Case {
    const char* kind;
    const char* token;
    const char* direct_url;
    std::vector<std::string> want;
  };
  // The server kind selects the header name, and the value has no Token pair in any row. The row
  // on another host expects no headers at all.
  const Case kCases[] = {
      {"jellyfin", "tok", "", {"Authorization: " + auth_no_token}},
      {"emby", "tok", "", {"X-Emby-Authorization: " + auth_no_token}},
      {"emby", "", "", {"X-Emby-Authorization: " + auth_no_token}},
      {"emby", "tok", "http://cdn.example/v.mkv", {}},
      {"emby", "tok", "/v.mkv?ApiKey=other", {"X-Emby-Authorization: " + auth_no_token}},
  };
  for (const auto& t : kCases) {
    auto c = SignedIn(t.kind, t.token);
    MediaSource src = Mp4Source();
    src.DirectStreamUrl = t.direct_url;
    MPVStreamPlan p = c->PlanMPVStreamWithAudio("i1", &src, "", "direct", 0, {});
    EXPECT_EQ(p.Headers, t.want) << t.kind << " " << t.direct_url;
    // The token must appear in the URL only when there is one and the client built the address
    // itself. The other host never gets it, and the address that already has ApiKey=other keeps
    // that key instead.
    EXPECT_EQ(p.URL.find("tok") != std::string::npos, std::string_view(t.token) == "tok" &&
                                                          std::string_view(t.direct_url).empty())
        << p.URL;
  }
}

}  // namespace
}  // namespace orvan::emby
