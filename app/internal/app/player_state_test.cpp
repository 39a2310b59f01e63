/*
 * Checks the pure rules behind playback by running tables of inputs through them and comparing
 * whole results: backend capability, preference to libmpv option mapping, time units, watched
 * state, server reports, titles and window geometry. Report tests share one prepared session, so
 * the start, progress and stop builders are seen reading the same fields. Geometry tests build on
 * each other: aspect and work area limits come first, then initial size, refit and
 * picture-in-picture, and a last test crosses extreme inputs. Expected numbers are literals, so
 * changing a limit or a rounding step means working out the affected rows again.
 */
#include "app/internal/app/player_state.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/internal/backend/factory.h"

namespace orvan::app {
namespace {

using std::chrono::nanoseconds;
// The largest int64 is used below to show that conversions and geometry saturate instead of
// wrapping round.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The capability depends on the client's kind and on Standalone together: an emby client answers
// true, but the same client in a standalone session answers false.
TEST(PlayerSession, TranscodeQualityByBackend) {
  struct Case {
    const char* kind;
    bool standalone, want;
  };
  constexpr Case kCases[] = {
      {"emby", false, true},  {"jellyfin", false, true}, {"plex", false, true},  {"smb", false, false},
      {"webdav", false, false}, {"local", false, false},   {"emby", true, false},
  };
  for (const auto& c : kCases) {
    playerSession s;
    config::ServerProfile p;
    p.ID = "p";
    p.ServerType = c.kind;
    // The URL form follows the kind: a plain path for local, an smb URL for smb, and loopback HTTP
    // for the others.
    p.URL = std::string(c.kind) == "local" ? "/tmp" : std::string(c.kind) == "smb" ? "smb://127.0.0.1/share"
                                                                                     : "http://127.0.0.1:1";
    p.AccessToken = "t";
    p.UserID = "u";
    auto made = backend::NewForProfile(nullptr, p);
    // Both the returned holder and the pointer inside it are tested, because the next line
    // dereferences the first and the session then uses the second. ASSERT ends the test here
    // instead of going on with a missing client.
    ASSERT_TRUE(made && *made) << c.kind;
    s.Client = *made;
    s.Standalone = c.standalone;
    EXPECT_EQ(s.supportsTranscodeQuality(), c.want) << c.kind << " " << c.standalone;
  }
  // A session without a client answers false, and so does the free function given a null session,
  // so callers need no check of their own.
  playerSession none;
  EXPECT_FALSE(none.supportsTranscodeQuality());
  EXPECT_FALSE(supportsTranscodeQuality(nullptr));
}

// The path store is created on the first non-empty write, and the stream index is its key. Index
// -1 is an ordinary key here and does not mean "off".
TEST(PlayerSession, LoadedSubPaths) {
  playerSession s;
  EXPECT_EQ(s.loadedSubPath(3), "");
  EXPECT_FALSE(s.loadedSubPaths) << "a read creates nothing";
  s.setLoadedSubPath(3, "");
  EXPECT_FALSE(s.loadedSubPaths) << "an empty path changes nothing";
  s.setLoadedSubPath(3, "/tmp/a.srt");
  s.setLoadedSubPath(-1, "/tmp/b.srt");
  EXPECT_EQ(s.loadedSubPath(3), "/tmp/a.srt");
  EXPECT_EQ(s.loadedSubPath(-1), "/tmp/b.srt");
  EXPECT_EQ(s.loadedSubPath(4), "");
  // An empty path does not erase an entry: index 3 keeps /tmp/a.srt.
  s.setLoadedSubPath(3, "");
  EXPECT_EQ(s.loadedSubPath(3), "/tmp/a.srt");
  EXPECT_EQ(loadedSubPath(nullptr, 3), "");
}

// Traces stored preferences plus the requested subtitle index and the already resolved track id
// into one option set. A request of -2 is automatic, so mode "none" turns sid 3 into -1, while an
// explicit request of 5 keeps sid 3 under the same mode.
TEST(PlaybackPrefs, MPVOptions) {
  struct Case {
    const char* name;
    playbackPrefsSnapshot p;
    int64_t requested;
    int sid;
    mpvOptionSet want;
  };
  auto prefs = [](bool hw, const char* audio, const char* sub, const char* mode, int64_t pos, double scale) {
    playbackPrefsSnapshot p;
    p.hwdecEnabled = hw;
    p.preferredAudio = audio;
    p.preferredSub = sub;
    p.subMode = mode;
    p.subPos = pos;
    p.subScale = scale;
    return p;
  };
  // Language lists begin with the preferred language and go on to fallbacks: "ja" gives ja,jpn,
  // then the Chinese codes, then English. "orig" audio becomes "none", and an unknown code such as
  // "xx" gives an empty list. Positions 0 and 250 both come back as 100 while 1 and 50 are kept,
  // and scales 0 and -1 come back as 1.
  const Case kCases[] = {
      {"defaults", prefs(true, "", "", "", 100, 1), -2, 0, {"auto-safe", "", "", 0, 100, false, 1}},
      {"zh subs", prefs(false, "zh", "zh", "", 50, 1.5), 5, 3,
       {"no", "zh,chi,zho,cmn,yue,en,eng", "zh,chi,zho,chs,cht,zh-CN,zh-Hans,zh-TW,en,eng", 3, 50, false, 1.5}},
      {"orig audio", prefs(true, "orig", "ja", "", 1, 2), -2, 2,
       {"auto-safe", "none", "ja,jpn,zh,chi,zho,en,eng", 2, 1, false, 2}},
      {"en", prefs(true, "en", "en", "", 100, 1), -2, 0,
       {"auto-safe", "en,eng,zh,chi,zho", "en,eng,zh,chi,zho", 0, 100, false, 1}},
      {"ja audio, unknown sub", prefs(true, "ja", "xx", "", 100, 1), -2, 0,
       {"auto-safe", "ja,jpn,zh,chi,zho,en,eng", "", 0, 100, false, 1}},
      {"mode none, no choice", prefs(true, "", "", "none", 100, 1), -2, 3, {"auto-safe", "", "", -1, 100, false, 1}},
      {"mode none, explicit", prefs(true, "", "", "none", 100, 1), 5, 3, {"auto-safe", "", "", 3, 100, false, 1}},
      {"pos 0 scale 0", prefs(true, "", "", "", 0, 0), -2, 0, {"auto-safe", "", "", 0, 100, false, 1}},
      {"pos 250 scale -1", prefs(true, "", "", "", 250, -1), -2, 0, {"auto-safe", "", "", 0, 100, false, 1}},
  };
  for (const auto& c : kCases) {
    const mpvOptionSet got = c.p.mpvOptions(c.requested, c.sid);
    EXPECT_EQ(got.hwdec, c.want.hwdec) << c.name;
    EXPECT_EQ(got.alang, c.want.alang) << c.name;
    EXPECT_EQ(got.slang, c.want.slang) << c.name;
    EXPECT_EQ(got.sid, c.want.sid) << c.name;
    EXPECT_EQ(got.subPos, c.want.subPos) << c.name;
    EXPECT_EQ(got.subScale, c.want.subScale) << c.name;
  }
}

// One tick is 100 ns, but both directions cut to whole microseconds, so tick counts come out in
// tens: 1999 ns is 1 µs, hence 10 ticks, and 19 ticks give 1000 ns, not 1900.
TEST(PlayerTicks, Conversions) {
  struct Case {
    int64_t ns, ticks;
  };
  // Negative durations become 0. For the largest duration the division by 1000 comes before the
  // multiplication by 10, which keeps the product in range.
  constexpr Case kToTicks[] = {
      {0, 0}, {-5, 0}, {999, 0}, {1000, 10}, {1999, 10}, {10'000'000'000, 100'000'000}, {kMax, kMax / 1000 * 10},
  };
  for (const auto& c : kToTicks) EXPECT_EQ(durationToTicks(nanoseconds(c.ns)), c.ticks) << c.ns;
  // The columns keep their order, so the input is the second number here. Negative ticks give 0,
  // and a tick count too large for nanoseconds saturates at the maximum.
  constexpr Case kToDuration[] = {
      {0, 0}, {0, -7}, {0, 9}, {1000, 10}, {1000, 19}, {1'000'000'000, 10'000'000}, {kMax, kMax},
  };
  for (const auto& c : kToDuration) EXPECT_EQ(ticksToDuration(c.ticks).count(), c.ns) << c.ticks;
  struct Secs {
    double s;
    int64_t ns;
  };
  // Infinity and a huge finite number differ: infinity gives 0 like NaN, while 1e300 saturates at
  // the largest duration.
  const Secs kSecs[] = {{1.5, 1'500'000'000}, {-1, 0}, {kNaN, 0}, {kInf, 0}, {1e300, kMax}};
  for (const auto& c : kSecs) EXPECT_EQ(secondsToDuration(c.s).count(), c.ns) << c.s;
}

// Reaching 90 % of the duration marks the item played, resets the position to 0 and sets 100 %.
// Below that the position is stored and the percentage computed: 899 of 1000 gives 89.9.
TEST(PlayerWatchedRule, Table) {
  struct Case {
    const char* name;
    int64_t pos, dur;
    bool played;
    int64_t want_pos;
    double want_pct;
  };
  // Without a positive duration no percentage can be computed, so the position is stored and the
  // old 7 stays. A zero position changes nothing, which keeps the old 42 as well.
  constexpr Case kCases[] = {
      {"exactly 90 %", 900, 1000, true, 0, 100},
      {"89.9 %", 899, 1000, false, 899, 89.9},
      {"past the end", 2000, 1000, true, 0, 100},
      {"no duration", 500, 0, false, 500, 7},
      {"negative duration", 500, -1, false, 500, 7},
      {"zero position", 0, 1000, false, 42, 7},
  };
  for (const auto& c : kCases) {
    emby::UserData ud;
    // The preset values are unlike any computed result, so a field left alone can be told from one
    // that was written. The play count must stay 3 even when the item becomes played.
    ud.PlaybackPositionTicks = 42;
    ud.PlayedPercentage = 7;
    ud.PlayCount = 3;
    applyWatchedRule(ud, c.pos, c.dur);
    EXPECT_EQ(ud.Played, c.played) << c.name;
    EXPECT_EQ(ud.PlaybackPositionTicks, c.want_pos) << c.name;
    EXPECT_NEAR(ud.PlayedPercentage, c.want_pct, 1e-9) << c.name;
    EXPECT_EQ(ud.PlayCount, 3) << c.name;
  }
}

// The start position has microsecond precision and no round value: 1,234,567 µs × 10 gives the
// 12,345,670 ticks expected in the start report. The run time of 50,000,000 ticks is 5 seconds.
playerSession reportSession() {
  playerSession s;
  s.Item.ID = "m1";
  s.Item.RunTimeTicks = 50'000'000;
  s.PlaySessionID = "ps";
  s.PlayMethod = "DirectPlay";
  s.AudioIndex = 2;
  s.SubtitleIndex = -1;
  s.StartPosition = std::chrono::microseconds(1'234'567);
  auto src = std::make_shared<emby::MediaSource>();
  src->ID = "src";
  s.Source = src;
  return s;
}

TEST(PlayerReports, FieldsOfTheThreeReports) {
  const playerSession s = reportSession();
  // The start report takes volume as a fraction and cuts it: 0.579 becomes 57, not 58. The
  // progress state below already holds a percentage, so 99.9 becomes 99.
  const emby::PlaybackReport start = buildStartReport(s, 0.579);
  EXPECT_EQ(start.ItemID, "m1");
  EXPECT_EQ(start.MediaSourceID, "src");
  EXPECT_EQ(start.PlaySessionID, "ps");
  EXPECT_EQ(start.PositionTicks, 12'345'670);
  EXPECT_EQ(start.DurationTicks, 50'000'000);
  EXPECT_EQ(start.VolumeLevel, 57);
  EXPECT_EQ(start.AudioStreamIndex, 2);
  EXPECT_EQ(start.SubtitleStreamIndex, -1);
  EXPECT_TRUE(start.CanSeek);
  EXPECT_FALSE(start.IsPaused);
  EXPECT_EQ(start.EventName, "");
  EXPECT_EQ(start.PlayMethod, "DirectPlay");

  reportState st;
  st.PositionTicks = 777;
  // A zero duration stands for a player that does not know the length yet, so the item's own run
  // time must be sent in its place.
  st.DurationTicks = 0;
  st.Paused = true;
  st.Muted = true;
  st.Volume = 99.9;
  const emby::PlaybackReport prog = buildProgressReport(s, st);
  EXPECT_EQ(prog.PositionTicks, 777);
  EXPECT_EQ(prog.DurationTicks, 50'000'000) << "a zero duration falls back to the item's";
  EXPECT_TRUE(prog.IsPaused);
  EXPECT_TRUE(prog.IsMuted);
  EXPECT_EQ(prog.VolumeLevel, 99);
  EXPECT_EQ(prog.EventName, "TimeUpdate");
  EXPECT_TRUE(prog.CanSeek);
  EXPECT_EQ(prog.AudioStreamIndex, 2);

  // The stop report takes position and duration from its arguments. It carries no volume, seek
  // flag or stream choice, but keeps the play session id that ties it to the start report.
  const emby::PlaybackReport stop = buildStoppedReport(s, 4242, 9000);
  EXPECT_EQ(stop.PositionTicks, 4242);
  EXPECT_EQ(stop.DurationTicks, 9000);
  EXPECT_EQ(stop.VolumeLevel, 0);
  EXPECT_FALSE(stop.CanSeek);
  EXPECT_FALSE(stop.AudioStreamIndex);
  EXPECT_FALSE(stop.SubtitleStreamIndex);
  EXPECT_EQ(stop.PlaySessionID, "ps");

  // A session without a source must still produce a report, with an empty media source id. The
  // volume is held to 0 to 100 even for NaN and 1e300.
  playerSession bare;
  bare.Item.ID = "x";
  EXPECT_EQ(buildStartReport(bare, kNaN).VolumeLevel, 0);
  EXPECT_EQ(buildStartReport(bare, 1e300).VolumeLevel, 100);
  EXPECT_EQ(buildStartReport(bare, 1).MediaSourceID, "");
}

// The series form needs both the Episode type and a series name; otherwise the item's name stands
// alone. Season and episode are padded to two digits, so 1 and 2 give S01E02. An item without a
// name gets the fixed application title.
TEST(PlayerWindowTitle, Table) {
  struct Case {
    const char* type;
    const char* series;
    const char* name;
    int64_t season, episode;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"Episode", "Show", "Pilot", 1, 2, "Show · S01E02 Pilot"},
      {"Episode", "", "Pilot", 1, 2, "Pilot"},
      {"Movie", "Show", "Film", 0, 0, "Film"},
      {"Movie", "", "", 0, 0, "Orvan Player"},
  };
  for (const auto& c : kCases) {
    emby::BaseItem it;
    it.Type = c.type;
    it.SeriesName = c.series;
    it.Name = c.name;
    it.ParentIndexNumber = c.season;
    it.IndexNumber = c.episode;
    EXPECT_EQ(playerWindowTitle(it), c.want) << c.want;
  }
}

TEST(PlayerWindowGeometry, VideoAspectOfAnItem) {
  // The audio stream comes first on purpose: the aspect has to come from the first stream of type
  // Video, not from the first stream.
  auto source = [](const char* id, int64_t w, int64_t h) {
    emby::MediaSource s;
    s.ID = id;
    emby::MediaStream audio;
    audio.Type = "Audio";
    s.MediaStreams.push_back(audio);
    emby::MediaStream v;
    v.Type = "Video";
    v.Width = w;
    v.Height = h;
    s.MediaStreams.push_back(v);
    return s;
  };
  emby::BaseItem it;
  EXPECT_DOUBLE_EQ(extractItemVideoAspect("", it), kDefaultAspect);
  // An empty or unknown id falls back to the first source, 1440 / 1080 = 4:3. A known source
  // without a usable width does not borrow from its neighbours; it yields the default aspect.
  it.MediaSources = {source("a", 1440, 1080), source("b", 2390, 1000), source("c", 0, 1080)};
  EXPECT_DOUBLE_EQ(extractItemVideoAspect("", it), 4.0 / 3);
  EXPECT_DOUBLE_EQ(extractItemVideoAspect("b", it), 2.39);
  EXPECT_DOUBLE_EQ(extractItemVideoAspect("zz", it), 4.0 / 3) << "unknown source: the first";
  EXPECT_DOUBLE_EQ(extractItemVideoAspect("c", it), kDefaultAspect) << "no sized video stream";
  // The ratio goes through the same limits as normalizeAspect, so 100000:1 ends at 3.2.
  it.MediaSources = {source("d", 100000, 1)};
  EXPECT_DOUBLE_EQ(extractItemVideoAspect("", it), 3.2);
}

// Aspects that are not finite or not positive are replaced by the default, while valid ones are
// only limited to 0.45 to 3.2. A work area counts from 640 × 400 upwards, and being one short on
// either side makes it unusable.
TEST(PlayerWindowGeometry, AspectAndWorkAreaRules) {
  struct Case {
    double in, want;
  };
  const Case kCases[] = {{kNaN, kDefaultAspect}, {kInf, kDefaultAspect}, {-kInf, kDefaultAspect},
                         {0, kDefaultAspect},    {-1, kDefaultAspect},   {0.1, 0.45},
                         {10, 3.2},              {1.5, 1.5}};
  for (const auto& c : kCases) EXPECT_DOUBLE_EQ(normalizeAspect(c.in), c.want) << c.in;
  EXPECT_TRUE(usableWorkArea({0, 0, 1280, 600}));
  EXPECT_TRUE(usableWorkArea({0, 0, 640, 400}));
  EXPECT_FALSE(usableWorkArea({0, 0, 1280, 399}));
  EXPECT_FALSE(usableWorkArea({0, 0, 639, 800}));
  // Halves round away from zero on both sides. NaN gives 0, and huge values stop at 2^53, up to
  // which a double holds every integer exactly.
  EXPECT_EQ(roundDimension(742.5), 743);
  EXPECT_EQ(roundDimension(-742.5), -743);
  EXPECT_EQ(roundDimension(kNaN), 0);
  EXPECT_EQ(roundDimension(1e300), int64_t{1} << 53);
}

TEST(PlayerWindowGeometry, InitialSize) {
  struct Case {
    Rectangle area;
    double aspect;
    int64_t w, h;
  };
  // On a 1920 × 1080 area the size is capped at 1320 × 800, and the aspect decides which side
  // binds. For 16:9 the width does: 1320 × 9 / 16 = 742.5, rounded to 743. For 4:3 the height
  // does: 800 × 4 / 3 = 1066.7, rounded to 1067.
  const Case kCases[] = {
      {{0, 0, 1920, 1080}, 16.0 / 9, 1320, 743},
      {{0, 0, 1920, 1080}, 4.0 / 3, 1067, 800},
      {{0, 0, 1920, 1080}, 2.39, 1320, 552},
      {{0, 0, 1920, 1080}, 9.0 / 16, 450, 800},
      {{0, 0, 1920, 1080}, kNaN, 1320, 743},
      // Unusable areas count as 1440 × 900: box 1123.2 × 702.
      {{0, 0, 1280, 399}, 16.0 / 9, 1123, 632},
      {{0, 0, 0, 0}, 16.0 / 9, 1123, 632},
      {{0, 0, -5, -5}, 16.0 / 9, 1123, 632},
      // The box is at least 640 × 360; the narrowest aspect meets the minimum width.
      {{0, 0, 640, 400}, 0.1, 360, 800},
      {{0, 0, kMax, kMax}, 16.0 / 9, 1320, 743},
  };
  for (const auto& c : kCases) {
    auto [w, h] = computePlayerWindowSize(c.area, c.aspect);
    EXPECT_EQ(w, c.w) << c.area.Width << "x" << c.area.Height << " @" << c.aspect;
    EXPECT_EQ(h, c.h) << c.area.Width << "x" << c.area.Height << " @" << c.aspect;
  }
}

// A refit keeps the window's pixel area and centre while changing its aspect, then limits the size
// and pushes the result inside the work area. The order shows in the third row: the centre would
// give x = 1585, which becomes 1920 - 640 = 1280.
TEST(PlayerWindowGeometry, RefitKeepsAreaCentreAndWorkArea) {
  struct Case {
    const char* name;
    Rectangle bounds, area;
    double aspect;
    Rectangle want;
  };
  const Case kCases[] = {
      // 1320 × 743 = 980760 px², at 4:3: 1143.5 × 857.6, centred on 960, 540.
      {"same area", {300, 169, 1320, 743}, {0, 0, 1920, 1080}, 4.0 / 3, {388, 111, 1144, 858}},
      // Limited to 86 % of the height (928.8): 1238 × 929.
      {"limit", {0, 0, 1800, 1000}, {0, 0, 1920, 1080}, 4.0 / 3, {281, 36, 1238, 929}},
      // Small bounds count as 640 × 360; pushed back inside from the right and bottom.
      {"floors, right edge wins", {1900, 1000, 10, 10}, {0, 0, 1920, 1080}, 16.0 / 9, {1280, 720, 640, 360}},
      {"left edge", {-500, -500, 640, 360}, {100, 50, 1920, 1080}, 16.0 / 9, {100, 50, 640, 360}},
      {"unusable area", {0, 0, 640, 360}, {0, 0, 10, 10}, 16.0 / 9, {0, 0, 640, 360}},
  };
  for (const auto& c : kCases) {
    const Rectangle got = fitPlayerWindowBoundsForAspect(c.bounds, c.area, c.aspect);
    EXPECT_EQ(got, c.want) << c.name << ": " << got.X << "," << got.Y << " " << got.Width << "x" << got.Height;
  }
}

TEST(PlayerWindowGeometry, PiPBounds) {
  struct Case {
    Rectangle area;
    double aspect;
    Rectangle want;
  };
  // The window sits in the lower right corner with a gap of 24: 1920 - 24 - 420 = 1476 and 1040 -
  // 24 - 236 = 780. On the 1366 wide area the width is 28 %, 382.5 cut to 382. The fifth row moves
  // the same result by the area's own origin, as on a second monitor.
  const Case kCases[] = {
      {{0, 0, 1920, 1040}, 16.0 / 9, {1476, 780, 420, 236}},
      {{0, 0, 1920, 1040}, 2.39, {1476, 840, 420, 176}},
      {{0, 0, 1920, 1040}, 9.0 / 16, {1636, 554, 260, 462}},
      {{0, 0, 1366, 728}, 16.0 / 9, {960, 489, 382, 215}},
      {{1920, 0, 1366, 728}, 16.0 / 9, {2880, 489, 382, 215}},
      // Unusable: 1440 × 900 at the origin.
      {{0, 0, 600, 800}, 16.0 / 9, {1013, 649, 403, 227}},
  };
  for (const auto& c : kCases) {
    const Rectangle got = computePiPBounds(c.area, c.aspect);
    EXPECT_EQ(got, c.want) << c.area.Width << "x" << c.area.Height << " @" << c.aspect << ": " << got.X << ","
                           << got.Y << " " << got.Width << "x" << got.Height;
  }
  // A moved picture-in-picture window keeps its centre when refitted.
  const Rectangle moved{100, 100, 420, 236};
  const Rectangle refit = fitPiPBoundsForAspect(moved, {0, 0, 1920, 1040}, 16.0 / 9);
  EXPECT_EQ(refit, (Rectangle{100, 100, 420, 236}));
  // Bounds of a single pixel grow to the minimum width of 260, and 260 × 9 / 16 = 146.25 gives the
  // height.
  const Rectangle tiny = fitPiPBoundsForAspect({0, 0, 1, 1}, {0, 0, 1920, 1040}, 16.0 / 9);
  EXPECT_EQ(tiny.Width, 260);
  EXPECT_EQ(tiny.Height, 146);
}

// Bad screens and bounds: every result is positive and inside the work area
// whenever it fits there (areas beyond the coordinate range only saturate).
TEST(PlayerWindowGeometry, BadInputStaysInside) {
  const double aspects[] = {kNaN, kInf, 0, -3, 1e-9, 1.0 / 100000, 100000, 16.0 / 9};
  const Rectangle areas[] = {{0, 0, 0, 0},       {0, 0, -100, -100}, {kMax - 10, kMax - 10, kMax, kMax},
                             {-kMax, -kMax, 640, 400}, {0, 0, 1920, 1080}, {5, 5, kMax, kMax}};
  const Rectangle bounds[] = {{0, 0, 0, 0}, {kMax, kMax, kMax, kMax}, {-kMax, -kMax, -1, -1}, {10, 10, 800, 450}};
  for (const auto& area : areas) {
    // Mirrors the functions' own fallback, so results for an unusable area are measured against
    // the 1440 × 900 they really used.
    const Rectangle used = usableWorkArea(area) ? area : Rectangle{0, 0, 1440, 900};
    for (double a : aspects) {
      auto [w, h] = computePlayerWindowSize(area, a);
      EXPECT_GT(w, 0);
      EXPECT_GT(h, 0);
      const Rectangle pip = computePiPBounds(area, a);
      EXPECT_GE(pip.X, used.X);
      EXPECT_GE(pip.Y, used.Y);
      for (const auto& b : bounds) {
        // Both refit functions have the same signature, so one loop puts them through the same
        // checks.
        for (auto fit : {fitPlayerWindowBoundsForAspect, fitPiPBoundsForAspect}) {
          const Rectangle r = fit(b, area, a);
          EXPECT_GT(r.Width, 0);
          EXPECT_GT(r.Height, 0);
          // Written as a subtraction because used.X + used.Width would overflow for the areas near
          // kMax. Where the far edge cannot be represented, the position is not checked.
          const bool fits_int = used.X <= kMax - used.Width && used.Y <= kMax - used.Height;
          // A window may rightly be larger than its area: a very narrow aspect on 640 × 400 gives
          // 360 × 800 in the table above. Only windows that fit must also lie inside.
          if (fits_int && r.Width <= used.Width && r.Height <= used.Height) {
            EXPECT_GE(r.X, used.X);
            EXPECT_GE(r.Y, used.Y);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvan::app
