/*
 * Drives the player's option builder, text formatters, clamps and event state machine with plain
 * values and checks what comes back, without creating a player core; the libmpv header supplies
 * just the end-file reason constants. The option tests turn a builder result into names or a map
 * and compare that, while the formatter and clamp tests run tables of inputs and expected results.
 * The state tests build a fresh PlayerState, call its event methods in the order a playback would,
 * and then read both the returned Delivery and the public fields. Order matters there, because the
 * outcome of a position, pause or refresh depends on the flags, streak and last position left by
 * earlier calls. The throttle test passes its own clock values, so nothing here waits for real
 * time.
 */
#include "app/internal/mpv/player_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>
#include <mpv/client.h>

// GCC 12 reports a false -Wrestrict on short string assignments inside lambdas.
#pragma GCC diagnostic ignored "-Wrestrict"

namespace orvan::mpv {
namespace {

// Fills in the ID, type and selection flag and leaves the other Track fields at their defaults.
// The selection flag decides which ID ends up in AudioID or SubID, so tests that check those must
// pass true for the track they expect.
Track MakeTrack(int id, const char* type, bool selected = false) {
  Track t;
  t.ID = id;
  t.Type = type;
  t.Selected = selected;
  return t;
}

// Keeps string options only: wid (an integer) and the header and shader lists never show up in
// this map, so tests look for those in the list itself. If a name occurred twice, the later value
// would win, and the order of the list is lost.
std::map<std::string, std::string> StringOptions(const std::vector<OptionSetting>& list) {
  std::map<std::string, std::string> m;
  for (const auto& o : list)
    if (o.kind == OptionSetting::Kind::kString) m[o.name] = o.value;
  return m;
}

// Unlike the map above, this keeps order and duplicates and covers options of every kind, so an
// exact comparison also notices an option that was added, moved or repeated.
std::vector<std::string> Names(const std::vector<OptionSetting>& list) {
  std::vector<std::string> n;
  for (const auto& o : list) n.push_back(o.name);
  return n;
}

TEST(BuildOpenOptionList, DefaultsWithoutWindowInOrder) {
  OpenOptions o;
  // Starts as true so that the false checked below can only come from the builder writing through
  // the pointer.
  bool blur = true;
  auto list = BuildOpenOptionList(o, "/x/shader.glsl", false, &blur);
  // The whole list is compared, in order, so a new or moved option in the builder needs the same
  // change here. With no window, the list ends in the two null outputs.
  std::vector<std::string> want = {
      "config", "terminal", "osc", "osd-level", "osd-bar", "input-default-bindings", "input-vo-keyboard",
      "input-cursor", "cursor-autohide", "ytdl", "load-scripts", "load-stats-overlay", "load-osd-console",
      "load-auto-profiles", "keep-open", "idle", "cache", "cache-pause-initial",
      "cache-pause-wait", "stream-buffer-size", "demuxer-max-bytes", "demuxer-max-back-bytes",
      "demuxer-readahead-secs", "hr-seek", "hr-seek-framedrop", "network-timeout", "tls-verify", "http-proxy",
      "stream-lavf-o",
      "sub-auto", "subs-fallback", "slang", "vo", "ao"};
  EXPECT_EQ(Names(list), want);
  auto m = StringOptions(list);
  EXPECT_EQ(m["vo"], "null");
  EXPECT_EQ(m["ao"], "null");
  EXPECT_EQ(m["tls-verify"], "yes");
  EXPECT_EQ(m["http-proxy"], "");
  EXPECT_EQ(m["stream-lavf-o"], "http_proxy=");
  for (const char* name : {"load-scripts", "load-stats-overlay", "load-osd-console", "load-auto-profiles"})
    EXPECT_EQ(m[name], "no") << name;
  EXPECT_EQ(m["slang"], "zh,chi,zho,chs,cht,zh-CN,zh-Hans,zh-TW,en,eng");
  EXPECT_FALSE(blur) << "no shader without a window";

  // A picture of known size adds the decoder's thread count after the outputs.
  o.VideoWidth = 1920;
  o.VideoHeight = 1080;
  want.push_back("vd-lavc-threads");
  // Also shows that a null blur pointer is accepted when the caller doesn't need the answer.
  EXPECT_EQ(Names(BuildOpenOptionList(o, "", false, nullptr)), want);
}

// The back buffer follows the forward size. The expected values fit a third in whole MiB, held
// between 40 and 256: 256 gives 85, 150 gives 50, 100 would give 33 but gets 40, and 1024 would
// give 341 but gets 256. Zero and negative sizes fall back to 256 forward.
TEST(BuildOpenOptionList, DemuxerCacheSizes) {
  struct Case {
    int mb;
    const char* fwd;
    const char* back;
  };
  constexpr Case kCases[] = {
      {0, "256MiB", "85MiB"}, {-4, "256MiB", "85MiB"}, {100, "100MiB", "40MiB"},
      {1024, "1024MiB", "256MiB"}, {150, "150MiB", "50MiB"},
  };
  for (const auto& c : kCases) {
    OpenOptions o;
    o.DemuxerMaxMB = c.mb;
    auto m = StringOptions(BuildOpenOptionList(o, "", false, nullptr));
    EXPECT_EQ(m["demuxer-max-bytes"], c.fwd) << c.mb;
    EXPECT_EQ(m["demuxer-max-back-bytes"], c.back) << c.mb;
  }
}

// Each case starts from default options, changes only the fields it names and looks at one option.
// A missing option and an option set to its default are different results here, hence the optional
// in the table.
TEST(BuildOpenOptionList, ConditionalOptions) {
  struct Case {
    const char* name;
    std::function<void(OpenOptions&)> set;
    const char* option;
    std::optional<std::string> want;  // nullopt: not set
  };
  // Several rows sit right at a limit. A start of exactly 2 s is not sent, while 2.5 s is, with
  // two decimals, so 3600.004 s becomes 3600.00. Volume 0 counts only together with VolumeSet.
  // Four decoder threads are asked for up to 1920x1088 in either orientation, but not for
  // 1920x1200 or 2560x1080, nor when a side is zero or negative. The INT64_MAX row has sides whose
  // product does not fit in 64 bits.
  const Case kCases[] = {
      {"start exactly 2 s", [](OpenOptions& o) { o.Start = 2'000'000'000; }, "start", std::nullopt},
      {"start 2.5 s", [](OpenOptions& o) { o.Start = 2'500'000'000; }, "start", "2.50"},
      {"start 1 h 0.004 s", [](OpenOptions& o) { o.Start = 3600'004'000'000; }, "start", "3600.00"},
      {"sub-pos 100", [](OpenOptions& o) { o.SubPos = 100; }, "sub-pos", std::nullopt},
      {"sub-pos 0", [](OpenOptions& o) { o.SubPos = 0; }, "sub-pos", std::nullopt},
      {"sub-pos 95", [](OpenOptions& o) { o.SubPos = 95; }, "sub-pos", "95"},
      {"sub-scale 1", [](OpenOptions& o) { o.SubScale = 1; }, "sub-scale", std::nullopt},
      {"sub-scale 1.25", [](OpenOptions& o) { o.SubScale = 1.25; }, "sub-scale", "1.25"},
      {"alang none", [](OpenOptions& o) { o.AudioLang = "none"; }, "alang", std::nullopt},
      {"alang blank", [](OpenOptions& o) { o.AudioLang = "  "; }, "alang", std::nullopt},
      {"alang trimmed", [](OpenOptions& o) { o.AudioLang = " ger,eng "; }, "alang", "ger,eng"},
      {"slang blank", [](OpenOptions& o) { o.SubLang = " "; }, "slang", std::string(kDefaultSubLangs)},
      {"slang given", [](OpenOptions& o) { o.SubLang = " fr "; }, "slang", "fr"},
      {"volume 0 unset", [](OpenOptions& o) { o.Volume = 0; }, "volume", std::nullopt},
      {"volume 0 set", [](OpenOptions& o) { o.VolumeSet = true; }, "volume", "0"},
      {"volume 150", [](OpenOptions& o) { o.Volume = 150; }, "volume", "100"},
      {"volume 42.4", [](OpenOptions& o) { o.Volume = 42.4; }, "volume", "42"},
      {"mute", [](OpenOptions& o) { o.Muted = true; }, "mute", "yes"},
      {"speed 1", [](OpenOptions& o) { o.Speed = 1; }, "speed", std::nullopt},
      {"speed 1.5", [](OpenOptions& o) { o.Speed = 1.5; }, "speed", "1.50"},
      {"aid 0", [](OpenOptions& o) { o.AudioID = 0; }, "aid", std::nullopt},
      {"aid 2", [](OpenOptions& o) { o.AudioID = 2; }, "aid", "2"},
      {"sid -1", [](OpenOptions& o) { o.SubID = -1; }, "sid", "no"},
      {"sid 0", [](OpenOptions& o) { o.SubID = 0; }, "sid", std::nullopt},
      {"sid 3", [](OpenOptions& o) { o.SubID = 3; }, "sid", "3"},
      {"ass override", [](OpenOptions& o) { o.SubASSOverride = true; }, "sub-ass-override", "force"},
      {"passthrough", [](OpenOptions& o) { o.AudioPassthrough = true; }, "audio-spdif", "ac3,eac3,dts,dts-hd,truehd"},
      {"exclusive", [](OpenOptions& o) { o.AudioExclusive = true; }, "audio-exclusive", "yes"},
      {"threads 1080p", [](OpenOptions& o) { o.VideoWidth = 1920, o.VideoHeight = 1080; }, "vd-lavc-threads", "4"},
      {"threads 1920x1088", [](OpenOptions& o) { o.VideoWidth = 1920, o.VideoHeight = 1088; }, "vd-lavc-threads", "4"},
      {"threads 720p", [](OpenOptions& o) { o.VideoWidth = 1280, o.VideoHeight = 720; }, "vd-lavc-threads", "4"},
      {"threads portrait 1080p", [](OpenOptions& o) { o.VideoWidth = 1080, o.VideoHeight = 1920; }, "vd-lavc-threads",
       "4"},
      {"threads 4K", [](OpenOptions& o) { o.VideoWidth = 3840, o.VideoHeight = 2160; }, "vd-lavc-threads",
       std::nullopt},
      {"threads 1920x1200", [](OpenOptions& o) { o.VideoWidth = 1920, o.VideoHeight = 1200; }, "vd-lavc-threads",
       std::nullopt},
      {"threads 2560x1080", [](OpenOptions& o) { o.VideoWidth = 2560, o.VideoHeight = 1080; }, "vd-lavc-threads",
       std::nullopt},
      {"threads unknown", [](OpenOptions& o) { o.VideoWidth = 0, o.VideoHeight = 0; }, "vd-lavc-threads",
       std::nullopt},
      {"threads width unknown", [](OpenOptions& o) { o.VideoHeight = 1080; }, "vd-lavc-threads", std::nullopt},
      {"threads height unknown", [](OpenOptions& o) { o.VideoWidth = 1280; }, "vd-lavc-threads", std::nullopt},
      {"threads negative", [](OpenOptions& o) { o.VideoWidth = -1920, o.VideoHeight = -1080; }, "vd-lavc-threads",
       std::nullopt},
      {"threads huge", [](OpenOptions& o) { o.VideoWidth = INT64_MAX, o.VideoHeight = INT64_MAX; },
       "vd-lavc-threads", std::nullopt},
  };
  for (const auto& c : kCases) {
    OpenOptions o;
    c.set(o);
    auto m = StringOptions(BuildOpenOptionList(o, "", false, nullptr));
    auto it = m.find(c.option);
    if (!c.want) {
      EXPECT_EQ(it, m.end()) << c.name;
    } else {
      // Must be an ASSERT: the next line dereferences the iterator, which would be undefined if
      // the option were missing.
      ASSERT_NE(it, m.end()) << c.name;
      EXPECT_EQ(it->second, *c.want) << c.name;
    }
  }
}

TEST(BuildOpenOptionList, WindowOptions) {
  OpenOptions o;
  o.WID = 0x1234;
  o.Headers = {"X-Emby-Token: a,b"};
  // Starts as false, the opposite of the expected answer, so the check proves that the builder
  // wrote it.
  bool blur = false;
  auto list = BuildOpenOptionList(o, "/lib/vesk-glass-blur-v2.glsl", true, &blur);
  EXPECT_TRUE(blur);
  auto names = Names(list);
  // Takes the last twelve names and then drops the first of them, leaving the eleven window
  // options. What comes before them belongs to the common part, whose order the first test checks.
  std::vector<std::string> tail(names.end() - 12, names.end());
  std::vector<std::string> want = {"wid", "vo", "gpu-api", "gpu-context", "d3d11-flip", "glsl-shaders",
                                   "target-colorspace-hint", "hdr-compute-peak", "tone-mapping", "hwdec",
                                   "http-header-fields"};
  tail.erase(tail.begin());
  EXPECT_EQ(tail, want);
  auto m = StringOptions(list);
  // The window replaces the null video output from the windowless case, and no ao is named at all,
  // which leaves the audio output to libmpv.
  EXPECT_EQ(m["vo"], "gpu-next");
  EXPECT_EQ(m["hwdec"], "auto-safe");
  EXPECT_EQ(m["tone-mapping"], "bt.2446a");
  EXPECT_EQ(m.count("ao"), 0u);
  for (const auto& opt : list) {
    if (opt.name == "wid") {
      EXPECT_EQ(opt.int_value, 0x1234);
    }
    // One header line holding a comma stays one element.
    if (opt.name == "http-header-fields") {
      EXPECT_EQ(opt.list, std::vector<std::string>{"X-Emby-Token: a,b"});
    }
  }
  // The shader path goes whole, whatever path-list separators it holds.
  for (const char* path : {"/home/a:b/lib/vesk-glass-blur-v2.glsl", R"(C:\Users\a;b\vesk-glass-blur-v2.glsl)"}) {
    // The option is copied out because the list being looped over is a temporary that is gone once
    // the loop ends.
    std::optional<OptionSetting> shaders;
    for (const auto& opt : BuildOpenOptionList(o, path, false, nullptr))
      if (opt.name == "glsl-shaders") shaders = opt;
    ASSERT_TRUE(shaders) << path;
    // The kind matters as much as the text: a plain string would be split at path-list separators,
    // so a path such as /home/a:b/lib would fall apart into two entries.
    EXPECT_EQ(shaders->kind, OptionSetting::Kind::kStringList) << path;
    EXPECT_EQ(shaders->list, std::vector<std::string>{path});
  }
  // Without the shader file the blur stays off and no shader is named.
  auto no_shader = BuildOpenOptionList(o, "", false, &blur);
  EXPECT_FALSE(blur);
  // Stored in a variable so that begin and end below belong to the same vector; two calls to Names
  // would give iterators into different ones.
  const auto no_shader_names = Names(no_shader);
  EXPECT_EQ(std::count(no_shader_names.begin(), no_shader_names.end(), "glsl-shaders"), 0);
  // This list was built with direct3d false, so the Windows output options are missing even though
  // a window is set.
  EXPECT_EQ(StringOptions(no_shader).count("gpu-api"), 0u);
}

// A line break inside a header line would make libmpv send extra header lines.
TEST(BuildOpenOptionList, HeaderLinesWithBreaksAreLeftOut) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::optional<std::vector<std::string>> want;  // nullopt: the option is not set
  };
  // A line with a CR, LF or zero byte is dropped whole rather than cut at the break, and the good
  // lines around it stay in order. When no line is left, the option is not set at all, instead of
  // being set to an empty list. The NUL row passes a length because std::string would otherwise
  // stop reading the literal at its first zero byte.
  const Case kCases[] = {
      {"well-formed", {"X-Emby-Token: t", "X-A: b"}, std::vector<std::string>{"X-Emby-Token: t", "X-A: b"}},
      {"CR LF", {"X-Emby-Token: t\r\nX-Injected: 1", "X-A: b"}, std::vector<std::string>{"X-A: b"}},
      {"bare LF", {"X-A: b", "X-Emby-Token: t\nX-Injected: 1"}, std::vector<std::string>{"X-A: b"}},
      {"bare CR", {"X-Emby-Token: t\rX-Injected: 1"}, std::nullopt},
      {"NUL", {std::string("X-Emby-Token: t\0X", 18)}, std::nullopt},
      {"trailing break", {"X-Emby-Token: t\r\n"}, std::nullopt},
  };
  for (const auto& c : kCases) {
    OpenOptions o;
    o.Headers = c.headers;
    // Stays empty unless the option is found, which keeps "not set" apart from "set to an empty
    // list".
    std::optional<std::vector<std::string>> got;
    for (const auto& opt : BuildOpenOptionList(o, "", false, nullptr))
      if (opt.name == "http-header-fields") got = opt.list;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(FormatColorSpace, Table) {
  struct Case {
    const char *p, *g, *m, *want;
  };
  // A Dolby Vision matrix takes the place of the transfer curve's label, so pq with dolbyvision
  // does not read HDR10. Spaces around a value and letter case are ignored. An unknown part is
  // left out together with its separator, so hlg alone gives just "HLG".
  constexpr Case kCases[] = {
      {"bt.2020", "pq", "bt.2020-ncl", "BT.2020 \u00b7 HDR10 (PQ)"},
      {"bt.709", "bt.1886", "bt.709", "BT.709 \u00b7 SDR"},
      {"bt.2020", "pq", "dolbyvision", "BT.2020 \u00b7 Dolby Vision"},
      {"", "pq", " DolbyVision ", "Dolby Vision"},
      {"", "hlg", "", "HLG"},
      {" bt.601 ", "", "", "BT.601"},
      {"", "", "", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(FormatColorSpace(c.p, c.g, c.m), c.want) << c.p << "|" << c.g << "|" << c.m;
}

// The string that turns the blur off. It still zeroes the width and height of all four slots, so
// no rectangle from an earlier string stays behind in the shader.
constexpr const char* kAllOff = "b_en=0,r0_w=0,r0_h=0,r1_w=0,r1_h=0,r2_w=0,r2_h=0,r3_w=0,r3_h=0";

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each region is scaled to pixels, moved by the margins and rounded. In the row at scale 1.5, x is
// 10*1.5-5 = 10, y is 20*1.5-7 = 23, the size is 150 by 75 and the radius 12. Regions fill the
// slots in order, skipping unusable ones, and at most four are used; in a string that is on, slots
// left over get zero sizes.
TEST(FormatBlurOpts, Table) {
  struct Case {
    const char* name;
    std::vector<CutoutDIP> regions;
    double scale;
    int ml, mt;
    const char* want;
  };
  const Case kCases[] = {
      {"empty", {}, 1, 0, 0, kAllOff},
      {"one pixel wide is unusable", {{10, 10, 1, 50, 4}}, 1, 0, 0, kAllOff},
      {"one region at 1.5 with margins",
       {{10, 20, 100, 50, 8}},
       1.5, 5, 7,
       "b_en=1,b_scale=1.50,r0_x=10,r0_y=23,r0_w=150,r0_h=75,r0_rad=12,r1_w=0,r1_h=0,r2_w=0,r2_h=0,r3_w=0,r3_h=0"},
      {"scale below 0.5 counts as 1",
       {{1.4f, 1.6f, 10, 10, 0}},
       0.2, 0, 0,
       "b_en=1,b_scale=1.00,r0_x=1,r0_y=2,r0_w=10,r0_h=10,r0_rad=0,r1_w=0,r1_h=0,r2_w=0,r2_h=0,r3_w=0,r3_h=0"},
      {"unusable region takes no slot",
       {{0, 0, 1, 1, 0}, {2, 2, 4, 4, 1}},
       1, 0, 0,
       "b_en=1,b_scale=1.00,r0_x=2,r0_y=2,r0_w=4,r0_h=4,r0_rad=1,r1_w=0,r1_h=0,r2_w=0,r2_h=0,r3_w=0,r3_h=0"},
      {"five regions use four",
       {{0, 0, 2, 2, 0}, {1, 1, 2, 2, 0}, {2, 2, 2, 2, 0}, {3, 3, 2, 2, 0}, {4, 4, 2, 2, 0}},
       1, 0, 0,
       "b_en=1,b_scale=1.00,r0_x=0,r0_y=0,r0_w=2,r0_h=2,r0_rad=0,r1_x=1,r1_y=1,r1_w=2,r1_h=2,r1_rad=0,"
       "r2_x=2,r2_y=2,r2_w=2,r2_h=2,r2_rad=0,r3_x=3,r3_y=3,r3_w=2,r3_h=2,r3_rad=0"},
      // A NaN or infinity must never reach the integer conversion (undefined).
      {"a NaN coordinate drops the region",
       {{kNaN, 0, 10, 10, 0}, {2, 2, 4, 4, 1}},
       1, 0, 0,
       "b_en=1,b_scale=1.00,r0_x=2,r0_y=2,r0_w=4,r0_h=4,r0_rad=1,r1_w=0,r1_h=0,r2_w=0,r2_h=0,r3_w=0,r3_h=0"},
      {"infinite size and radius drop the region", {{0, 0, kInf, 10, 0}, {0, 0, 10, 10, kInf}}, 1, 0, 0, kAllOff},
      {"a huge finite region is clamped, not wrapped",
       {{-3e38f, 0, 3e38f, 10, 0}},
       1, 0, 0,
       "b_en=1,b_scale=1.00,r0_x=-16777216,r0_y=0,r0_w=16777216,r0_h=10,r0_rad=0,r1_w=0,r1_h=0,r2_w=0,r2_h=0,r3_w=0,"
       "r3_h=0"},
      {"a NaN scale counts as 1",
       {{1, 1, 10, 10, 0}},
       kNaN, 0, 0,
       "b_en=1,b_scale=1.00,r0_x=1,r0_y=1,r0_w=10,r0_h=10,r0_rad=0,r1_w=0,r1_h=0,r2_w=0,r2_h=0,r3_w=0,r3_h=0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FormatBlurOpts(c.regions, c.scale, c.ml, c.mt), c.want) << c.name;
}

TEST(PlayerStateBlur, EmptyListIsSentOnceAndMarginsResend) {
  PlayerState st(true, true);
  // Even an empty list yields a string the first time, because nothing has been recorded as sent
  // yet. The second identical call then returns nothing.
  auto first = st.SetBlurRegions({}, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, kAllOff);
  EXPECT_FALSE(st.SetBlurRegions({}, 1)) << "an unchanged string must not be sent again";
  auto on = st.SetBlurRegions({{10, 10, 100, 100, 0}}, 1);
  ASSERT_TRUE(on);
  // A new letterbox margin moves the picture: a new string, but no snapshot.
  auto moved = st.OnMargins(std::nullopt, 40);
  ASSERT_TRUE(moved);
  // The margin event brings no regions, so the state must reuse the ones stored by SetBlurRegions:
  // y is 10*1-40 = -30. A negative value is passed on, since the region then begins above the
  // picture.
  EXPECT_NE(moved->find("r0_y=-30"), std::string::npos) << *moved;
  EXPECT_FALSE(st.OnMargins(std::nullopt, 40));
  PlayerState off(true, false);
  EXPECT_FALSE(off.SetBlurRegions({{10, 10, 100, 100, 0}}, 1)) << "without the shader nothing is sent";
}

TEST(Clamps, Table) {
  struct Case {
    double (*fn)(double);
    double in, want;
  };
  // Volume is held to 0..100 and subtitle scale to 0.4..2.5. Speed has no clamp in these rows: a
  // value that isn't positive and finite becomes 1, so -2 gives 1 rather than a small speed.
  const Case kCases[] = {
      {ClampVolume, -5, 0},      {ClampVolume, 250, 100},   {ClampVolume, 55, 55},
      {SpeedOrNormal, 0, 1},     {SpeedOrNormal, -2, 1},    {SpeedOrNormal, 1.25, 1.25},
      {ClampSubScale, 3, 2.5},   {ClampSubScale, 0.1, 0.4}, {ClampSubScale, 1.1, 1.1},
      // No number at all is the normal value, never passed on.
      {ClampVolume, NAN, 100},   {SpeedOrNormal, NAN, 1},   {ClampSubScale, NAN, 1},
      // Nor is an endless speed, which the engine would refuse.
      {SpeedOrNormal, INFINITY, 1}, {SpeedOrNormal, -INFINITY, 1},
  };
  // NaN never compares equal to anything, so a function that let it through would fail here.
  for (const auto& c : kCases) EXPECT_DOUBLE_EQ(c.fn(c.in), c.want) << c.in;
}

TEST(FormatSeconds3, Table) {
  struct Case {
    int64_t ns;
    const char* want;
  };
  constexpr Case kCases[] = {{0, "0.000"}, {90'500'000'000, "90.500"}, {1'000'000, "0.001"},
                             {7200'123'000'000, "7200.123"}};
  for (const auto& c : kCases) EXPECT_EQ(FormatSeconds3(c.ns), c.want) << c.ns;
}

// Feeds time-pos values and returns the deliveries.
std::vector<Delivery> Advance(PlayerState& st, std::initializer_list<double> secs) {
  // The deliveries are returned in step with the input, so d[i] belongs to the i-th position.
  // Steps are measured from whatever position the state already holds.
  std::vector<Delivery> out;
  for (double s : secs) out.push_back(st.OnTimePos(s));
  return out;
}

// Brings a playing, unfinished state into buffering. It takes both flags, and the urgent delivery
// comes from the second call, the one that completes the pair. A failed ASSERT only leaves this
// helper; the calling test carries on.
void StartBuffering(PlayerState& st) {
  st.OnCoreIdle(true);
  auto d = st.OnPausedForCache(true);
  ASSERT_TRUE(st.snap.Buffering);
  EXPECT_TRUE(d.deliver && d.urgent);
}

TEST(PlayerStatePosition, BufferingClearsAtTheSecondNormalAdvance) {
  PlayerState st(false, false);
  // Gives the later steps a starting point. From a fresh state 5.0 is a jump of more than 1.5 s,
  // so it adds nothing to the streak, and 5.1 becomes the first advance and 5.2 the second.
  st.OnTimePos(5.0);
  StartBuffering(st);
  auto d = Advance(st, {5.1, 5.2});
  EXPECT_TRUE(st.snap.Buffering == false);
  EXPECT_FALSE(d[0].urgent) << "one advance is not enough";
  EXPECT_TRUE(d[1].urgent) << "the clearing snapshot goes out at once";
  // Both flags behind Buffering are cleared too. Otherwise the next recomputation would find them
  // still set and show buffering again while the picture moves.
  EXPECT_FALSE(st.pausedForCache);
  EXPECT_FALSE(st.coreIdle);
}

TEST(PlayerStatePosition, RepeatedPositionKeepsTheStreak) {
  PlayerState st(false, false);
  st.OnTimePos(5.0);
  StartBuffering(st);
  Advance(st, {5.1, 5.1});
  // A repeated position neither counts as an advance nor breaks the run, so 5.2 is the second
  // advance and ends the buffering.
  EXPECT_EQ(st.advancingStreak, 1);
  EXPECT_TRUE(st.snap.Buffering);
  Advance(st, {5.2});
  EXPECT_FALSE(st.snap.Buffering);
}

TEST(PlayerStatePosition, JumpsAndSteps) {
  struct Case {
    double from, to;
    bool urgent;
  };
  // The routine range runs from half a second back to 1.5 s ahead. 10 to 9.6 is -0.4 s and 10 to
  // 11.2 is +1.2 s, both routine; 9.4 (-0.6 s) and 11.6 (+1.6 s) are outside it and go out at
  // once.
  constexpr Case kCases[] = {
      {10, 600, true},   // seek forward
      {10, 11.2, false}, // routine progress
      {10, 9.4, true},   // backwards by more than half a second
      {10, 9.6, false},
      {10, 11.6, true},  // more than 1.5 s ahead
  };
  for (const auto& c : kCases) {
    PlayerState st(false, false);
    st.OnTimePos(c.from);
    auto d = st.OnTimePos(c.to);
    EXPECT_TRUE(d.deliver);
    EXPECT_EQ(d.urgent, c.urgent) << c.from << " -> " << c.to;
    EXPECT_EQ(st.snap.Position, static_cast<int64_t>(c.to * 1e9));
  }
  PlayerState st(false, false);
  EXPECT_FALSE(st.OnTimePos(-1).deliver) << "negative positions are ignored";
  EXPECT_FALSE(st.OnTimePos(std::nan("")).deliver);
  // The file decides the position: one past what 64 bits of nanoseconds hold
  // saturates.
  for (double s : {1e12, 1e300, std::numeric_limits<double>::infinity()}) {
    // 1e12 s would be 1e21 ns, well above the limit of about 9.2e18. From the second value on, the
    // stored position is already at the limit, and the event is still delivered.
    EXPECT_TRUE(st.OnTimePos(s).deliver) << s;
    EXPECT_EQ(st.snap.Position, std::numeric_limits<int64_t>::max()) << s;
  }
}

TEST(PlayerStatePosition, PausedOrJumpResetsTheStreak) {
  PlayerState st(false, false);
  Advance(st, {1.0, 1.1, 1.2});
  // Three, not two: the step from the fresh state's position to 1.0 is within 1.5 s and counts as
  // well.
  EXPECT_EQ(st.advancingStreak, 3);
  Advance(st, {30});
  EXPECT_EQ(st.advancingStreak, 0);
  // Builds the streak up to 1 again, so that the pause below has something to reset.
  Advance(st, {30.1});
  st.OnPause(true);
  EXPECT_EQ(st.advancingStreak, 0);
  Advance(st, {30.2});
  EXPECT_EQ(st.advancingStreak, 0) << "no streak while paused";
}

// The first moving position after a start or seek must not wait out the 200 ms
// pacing behind the restart's own delivery; later steps are paced again.
TEST(PlayerStatePosition, FirstAdvanceAfterARestartIsUrgent) {
  struct Case {
    const char* name;
    bool restart;
    bool paused;
    std::vector<double> secs;
    std::vector<bool> urgent;
  };
  // A restart makes the first real forward step urgent, once. A repeated 0 does not use this up,
  // and neither does -0.1, which is ignored as negative, so 0.033 is still urgent after them.
  // Without a restart, or while paused, the same small steps stay routine.
  const Case kCases[] = {
      {"start", true, false, {0.033, 0.067, 0.1}, {true, false, false}},
      {"loaded, not yet restarted", false, false, {0.033, 0.067}, {false, false}},
      {"same position first", true, false, {0, 0, 0.033, 0.067}, {false, false, true, false}},
      {"seek while paused", true, true, {0.033, 0.067}, {false, false}},
      {"backwards first", true, false, {-0.1, 0.033, 0.067}, {false, true, false}},
  };
  for (const auto& c : kCases) {
    PlayerState st(false, false);
    // Sets the starting position before the refresh, so that 0.033 is the first move after the
    // restart and not the first position ever seen.
    st.OnTimePos(0);
    if (c.paused) st.OnPause(true);
    st.Refresh({.tracks = {MakeTrack(1, "video", true)}, .playback_restart = c.restart});
    // The loop indexes both vectors by the same counter, so a row of uneven length has to stop the
    // test here.
    ASSERT_EQ(c.secs.size(), c.urgent.size()) << c.name;
    for (size_t i = 0; i < c.secs.size(); ++i) {
      EXPECT_EQ(st.OnTimePos(c.secs[i]).urgent, c.urgent[i]) << c.name << " step " << i;
    }
  }
  PlayerState st(false, false);
  st.Refresh({.tracks = {}, .playback_restart = true});
  st.OnPause(true);
  st.OnPause(false);
  EXPECT_TRUE(st.OnTimePos(0.033).urgent) << "a pause in between keeps the first advance pending";
  // A second restart arms the flag again. The jump to 30 is urgent anyway and uses the flag up, so
  // 30.033 goes back to normal pacing.
  st.Refresh({.tracks = {}, .playback_restart = true});
  st.OnTimePos(30);
  EXPECT_FALSE(st.OnTimePos(30.033).urgent) << "the seek's jump was the first advance";
}

TEST(PlayerStateBuffering, NeedsCacheAndIdleAndNotPausedOrEnded) {
  PlayerState st(false, false);
  st.OnPausedForCache(true);
  EXPECT_FALSE(st.snap.Buffering);
  auto d = st.OnCoreIdle(true);
  EXPECT_TRUE(st.snap.Buffering);
  EXPECT_TRUE(d.urgent);
  EXPECT_FALSE(st.OnCoreIdle(true).deliver) << "no change, no delivery";
  st.OnPause(true);
  EXPECT_FALSE(st.snap.Buffering);
  // Pausing only hides the buffering; the two flags underneath are kept, so it comes back on
  // resume without a new cache event. Reaching the end is different and clears the cache flag
  // itself.
  st.OnPause(false);
  EXPECT_TRUE(st.snap.Buffering);
  st.OnEofReached(true);
  EXPECT_FALSE(st.snap.Buffering);
  EXPECT_FALSE(st.pausedForCache);
  PlayerState st2(false, false);
  st2.OnPausedForCache(true);
  st2.OnCoreIdle(true);
  // After this the cache flag is gone, so a core that goes idle again does not bring buffering
  // back by itself.
  st2.OnCoreIdle(false);
  EXPECT_FALSE(st2.pausedForCache) << "a busy core ends the cache pause";
  st2.OnCoreIdle(true);
  st2.OnPausedForCache(std::nullopt);
  EXPECT_FALSE(st2.snap.Buffering) << "a missing value counts as false";
}

TEST(PlayerStateDuration, ZeroLeavesItUnchanged) {
  PlayerState st(false, false);
  EXPECT_TRUE(st.OnDuration(120.5).urgent);
  EXPECT_EQ(st.snap.Duration, 120'500'000'000);
  // Zero and NaN mean that no length is known. They must not wipe out a duration already reported,
  // so the 120.5 s stay and nothing is sent.
  EXPECT_FALSE(st.OnDuration(0).deliver);
  EXPECT_FALSE(st.OnDuration(std::nan("")).deliver);
  EXPECT_EQ(st.snap.Duration, 120'500'000'000);
  // A container may claim any length.
  for (double s : {9.3e9, 1e300, std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(st.OnDuration(s).deliver) << s;
    EXPECT_EQ(st.snap.Duration, std::numeric_limits<int64_t>::max()) << s;
  }
}

TEST(SecondsToNs, SaturatesWhatAFileMayClaim) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The limit lies between the two large rows: 9.2e9 s is 9.2e18 ns and just fits in 64 bits,
  // while 9.3e9 s does not and saturates. Infinity saturates in the same way, but NaN gives 0.
  const struct {
    double seconds;
    int64_t want;
  } kCases[] = {{1.5, 1'500'000'000}, {0, 0}, {-3, 0}, {std::nan(""), 0}, {9.2e9, 9'200'000'000'000'000'000},
                {9.3e9, kMax}, {1e300, kMax}, {std::numeric_limits<double>::infinity(), kMax}};
  for (const auto& c : kCases) EXPECT_EQ(SecondsToNs(c.seconds), c.want) << c.seconds;
}

// An error uses libmpv's text when there is one and otherwise a message built from the code. End
// of file sets Ended without an error, and a stop sets neither. Each reason gets its own state, so
// no result can be left over from the one before.
TEST(PlayerStateEndFile, ReasonsAndErrors) {
  PlayerState st(true, false);
  st.OnEndFile(MPV_END_FILE_REASON_ERROR, -9999, "");
  EXPECT_EQ(st.snap.Err, "playback error (-9999)");
  EXPECT_FALSE(st.snap.VideoPending) << "nothing will be shown after an error";
  PlayerState st2(true, false);
  st2.OnEndFile(MPV_END_FILE_REASON_ERROR, -13, "loading failed");
  EXPECT_EQ(st2.snap.Err, "loading failed");
  PlayerState st3(false, false);
  st3.OnEndFile(MPV_END_FILE_REASON_EOF, 0, "");
  EXPECT_TRUE(st3.snap.Ended);
  PlayerState st4(false, false);
  st4.OnEndFile(MPV_END_FILE_REASON_STOP, 0, "");
  EXPECT_FALSE(st4.snap.Ended);
  EXPECT_TRUE(st4.snap.Err.empty());
}

// On a seek from the end that lands at the end again, libmpv reports
// eof-reached false while it seeks and never true again; the restart's own
// reading must keep the film ended, so that Play starts it over.
TEST(PlayerStateEnded, ARestartTakesTheEndAsReadThen) {
  struct Case {
    const char* name;
    std::function<void(PlayerState&)> steps;
    bool ended;
  };
  const Case kCases[] = {
      {"reached the end", [](PlayerState& st) { st.OnEofReached(true); }, true},
      {"seek at the end: the report went to false, the restart reads the end",
       [](PlayerState& st) {
         st.OnEofReached(true);
         st.OnEofReached(false);
         st.Refresh({.tracks = {}, .playback_restart = true, .eof_reached = true});
       },
       true},
      {"seek at the end while the cache waits",
       [](PlayerState& st) {
         st.OnEofReached(true);
         // Both conditions for buffering are read as true here, so it is only the end, read in the
         // same refresh, that keeps Buffering off.
         st.Refresh({.tracks = {}, .paused_for_cache = true, .core_idle = true, .playback_restart = true,
                     .eof_reached = true});
       },
       true},
      {"seek back from the end",
       [](PlayerState& st) {
         st.OnEofReached(true);
         // No eof-reached report of false comes first: the restart's own reading is enough to
         // clear Ended.
         st.Refresh({.tracks = {}, .playback_restart = true, .eof_reached = false});
       },
       false},
  };
  for (const auto& c : kCases) {
    PlayerState st(false, false);
    st.fileLoaded = true;
    // Brings the state to a loaded, playing file before the steps run, so the rows differ only in
    // what happens around the end.
    st.Refresh({});
    c.steps(st);
    EXPECT_EQ(st.snap.Ended, c.ended) << c.name;
    EXPECT_FALSE(st.snap.Buffering) << c.name << ": nothing is awaited at the end";
  }
}

TEST(PlayerStateVideoPending, Rules) {
  Track video = MakeTrack(1, "video"), audio = MakeTrack(2, "audio");
  struct Case {
    const char* name;
    std::function<void(PlayerState&)> steps;
    bool pending;
  };
  // With a video output the flag starts true. It falls once loading shows that there is no video
  // track, once the output is configured, or after two normal advances of a loaded file, which
  // serve as proof of playback if no configured report came. Advances before loading prove nothing
  // about this file and leave it set.
  const Case kCases[] = {
      {"before loading", [](PlayerState&) {}, true},
      {"audio only after loading",
       [&](PlayerState& st) {
         // Set by hand before Refresh, so that the recomputation inside Refresh already sees a
         // loaded file.
         st.fileLoaded = true;
         st.Refresh({.tracks = {audio}});
       },
       false},
      {"video track, not configured",
       [&](PlayerState& st) {
         st.fileLoaded = true;
         st.Refresh({.tracks = {video, audio}});
       },
       true},
      {"configured and restarted",
       [&](PlayerState& st) {
         st.fileLoaded = true;
         st.Refresh({.tracks = {video}, .vo_configured = true, .playback_restart = true});
       },
       false},
      {"configured later",
       [&](PlayerState& st) {
         st.fileLoaded = true;
         st.Refresh({.tracks = {video}, .playback_restart = true});
         st.OnVoConfigured(true);
       },
       false},
      {"two advances",
       [&](PlayerState& st) {
         st.fileLoaded = true;
         st.Refresh({.tracks = {video}});
         st.OnTimePos(0.1);
         st.OnTimePos(0.2);
       },
       false},
      {"advances before loading keep it",
       [&](PlayerState& st) {
         st.OnTimePos(0.1);
         st.OnTimePos(0.2);
       },
       true},
  };
  for (const auto& c : kCases) {
    PlayerState st(true, false);
    c.steps(st);
    EXPECT_EQ(st.snap.VideoPending, c.pending) << c.name;
  }
  PlayerState no_window(false, false);
  // Without a video output there is no picture to wait for, so the flag is false from
  // construction.
  EXPECT_FALSE(no_window.snap.VideoPending);
}

TEST(PlayerStateRefresh, TracksSelectIdsAndEmptyListKeepsThem) {
  PlayerState st(false, false);
  // Leftovers of an earlier playback, planted so that the checks below show the refresh clearing
  // them.
  st.snap.Err = "old";
  st.snap.Ended = true;
  st.Refresh({.tracks = {MakeTrack(1, "video", true), MakeTrack(2, "audio", true), MakeTrack(3, "sub", true)}});
  EXPECT_TRUE(st.snap.Ready);
  EXPECT_FALSE(st.snap.Ended);
  EXPECT_TRUE(st.snap.Err.empty());
  EXPECT_EQ(st.snap.AudioID, 2);
  EXPECT_EQ(st.snap.SubID, 3);
  // An empty list in a refresh counts as "nothing read" and keeps the three tracks and their
  // selection. An observed list, below, is taken literally, so an empty one empties the snapshot.
  // The two paths must not be merged.
  st.Refresh({});
  EXPECT_EQ(st.snap.Tracks.size(), 3u);
  EXPECT_EQ(st.snap.AudioID, 2);
  st.OnTrackList({});
  EXPECT_TRUE(st.snap.Tracks.empty()) << "the observed count replaces even with an empty list";
}

// libmpv drops a change that is undone before it reports it, so a live list
// with nothing selected must turn a kind off rather than keep the old id.
TEST(PlayerStateRefresh, ALiveListWithNothingSelectedTurnsTheKindOff) {
  struct Case {
    const char* name;
    std::vector<Track> tracks;
    int audio, sub;
  };
  // Zero in the snapshot means that no track of that kind is selected. Each kind is decided by
  // itself: turning the subtitle off leaves audio at 2, and the other way round.
  const std::vector<Case> cases = {
      {"subtitle turned off", {MakeTrack(2, "audio", true), MakeTrack(3, "sub", false)}, 2, 0},
      {"audio turned off", {MakeTrack(2, "audio", false), MakeTrack(3, "sub", true)}, 0, 3},
      {"another subtitle", {MakeTrack(2, "audio", true), MakeTrack(3, "sub", false), MakeTrack(4, "sub", true)}, 2, 4},
      {"no tracks", {}, 0, 0},
  };
  for (const auto& c : cases) {
    PlayerState st(false, false);
    // Selects audio 2 and subtitle 3 first, so every row has an old choice that a wrong result
    // could keep.
    st.Refresh({.tracks = {MakeTrack(2, "audio", true), MakeTrack(3, "sub", true)}});
    st.OnTrackList(c.tracks);
    EXPECT_EQ(st.snap.AudioID, c.audio) << c.name;
    EXPECT_EQ(st.snap.SubID, c.sub) << c.name;
  }
}

TEST(PlayerStateLog, TrimmedAndRedacted) {
  PlayerState st(false, false);
  // The newline at the end is trimmed and the prefix put in front. Only the key's value is
  // replaced, up to the next space, so the rest of the message stays readable.
  auto d = st.OnLogMessage("ffmpeg", "http://h/x?api_key=secret failed\n");
  EXPECT_TRUE(d.deliver);
  EXPECT_FALSE(d.urgent);
  EXPECT_EQ(st.snap.LastWarn, "ffmpeg: http://h/x?api_key=REDACTED failed");
}

TEST(DeliveryThrottle, RoutineAtMostEvery200ms) {
  DeliveryThrottle t;
  constexpr int64_t ms = 1'000'000;
  // The first delivery passes whatever the clock says, because nothing has been sent yet.
  EXPECT_TRUE(t.Admit(false, 1000 * ms));
  EXPECT_FALSE(t.Admit(false, 1100 * ms));
  EXPECT_TRUE(t.Admit(true, 1150 * ms));
  // 1349 is 199 ms after the urgent send at 1150 and is refused; 1350 is exactly 200 ms after it
  // and passes. A refused attempt is not recorded, otherwise the one at 1349 would hold back the
  // one at 1350.
  EXPECT_FALSE(t.Admit(false, 1349 * ms)) << "an urgent delivery restarts the interval";
  EXPECT_TRUE(t.Admit(false, 1350 * ms));
}

}  // namespace
}  // namespace orvan::mpv
