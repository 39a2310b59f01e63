#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"

#include "framework/ui/testing/test_host.h"
#include "framework/ui/video/open.h"

namespace vesk::ui::video {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Clips made once per test binary with ffmpeg's test sources.
struct Clips {
  vesk::testing::TempDir dir{"vesk-video"};
  bool ok = true;
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  Clips() {
    const std::string d = dir.path();
    const char* cmds[] = {
        "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v libx264 -pix_fmt yuv420p h264.mp4",
        "-i h264.mp4 -c copy -movflags +faststart indexfirst.mp4",
        "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.6 -c:v libvpx small.webm",
        "-f lavfi -i testsrc=size=96x64:rate=25:duration=0.6 -c:v libvpx large.webm",
        "-f lavfi -i sine=duration=1 -c:a libopus audio.webm",
        // Long enough to be streamed, its index first.
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=6 -c:v libx264 -pix_fmt yuv420p -movflags +faststart "
        "long.mp4",
        // One flat colour, #C03020, in the common YUV matrices and ranges.
        "-f lavfi -i color=c=0xC03020:size=64x48:rate=25:duration=0.2 -c:v libvpx flat601.webm",
        "-f lavfi -i color=c=0xC03020:size=64x48:rate=25:duration=0.2 -vf scale=out_color_matrix=bt709 "
        "-c:v libx264 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 flat709.mp4",
        "-f lavfi -i color=c=0xC03020:size=64x48:rate=25:duration=0.2 -vf scale=out_range=full "
        "-c:v libx264 -pix_fmt yuvj420p flatfull.mp4",
        // Stored at 64x48 with pixels twice as wide, or half as wide, as high.
        "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -vf setsar=2 -c:v libvpx wide.webm",
        "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -vf setsar=1/2 -c:v libvpx narrow.webm",
    };
    for (const char* c : cmds) {
      const std::string cmd = "cd '" + d + "' && ffmpeg -nostdin -v error -y " + c;
      if (std::system(cmd.c_str()) != 0) ok = false;
    }
    std::ofstream(d + "/list.txt") << "file 'small.webm'\nfile 'large.webm'\n";
    const std::string concat =
        "cd '" + d + "' && ffmpeg -nostdin -v error -y -f concat -safe 0 -i list.txt -c copy sizes.webm";
    if (std::system(concat.c_str()) != 0) ok = false;
    // The same pictures, tagged to be shown a quarter turn to the left.
    const std::string rotated =
        "cd '" + d + "' && ffmpeg -nostdin -v error -y -i h264.mp4 -c copy -metadata:s:v:0 rotate=90 rotated.mp4";
    if (std::system(rotated.c_str()) != 0) ok = false;
    std::ofstream(d + "/broken.mp4") << "\x00\x00\x00\x18" "ftypisom this is not a video at all";
  }
};
const Clips& clips() {
  static Clips* c = new Clips;
  return *c;
}

engineOptions quiet() { return {"fakesink"}; }

// Polls the engine as the player would until |done| holds (bounded).
bool pollUntil(media::Engine& e, const std::function<bool(const media::FrameResult&)>& done) {
  for (int i = 0; i < 1000; i++) {
    const auto r = e.Frame(std::chrono::steady_clock::now());
    if (done(r)) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

// The first picture the engine gives, polled as the player would (bounded);
// nothing when none came.
std::optional<media::Picture> firstPicture(media::Engine& e) {
  media::Picture pic;
  if (!pollUntil(e, [&](const media::FrameResult& r) {
        if (r.ok) pic = r.picture;
        return r.ok;
      })) {
    return std::nullopt;
  }
  return pic;
}

TEST(GstEngine, PlaysGeneratedClipsToTheEnd) {
  ASSERT_TRUE(clips().ok) << "ffmpeg could not make the clips";
  struct Case {
    const char* file;
    int64_t w, h;
  };
  const Case kCases[] = {{"h264.mp4", 64, 48}, {"small.webm", 64, 48}};
  for (const auto& c : kCases) {
    auto e = newEngine(clips().path(c.file), "", std::nullopt, quiet());
    ASSERT_TRUE(e) << c.file << ": " << e.error().Message();
    auto& eng = **e;
    eng.Play();
    int pictures = 0;
    bool fits = true;
    ASSERT_TRUE(pollUntil(eng, [&](const media::FrameResult& r) {
      if (r.ok && r.fresh) {
        pictures++;
        fits = fits && r.picture.Surface && r.picture.Surface->NV12Fits(r.picture.W, r.picture.H);
      }
      return eng.State().first == media::StateEnded;
    })) << c.file;
    EXPECT_GT(pictures, 0) << c.file;
    EXPECT_TRUE(fits) << c.file;
    EXPECT_EQ(eng.Size(), (std::pair<int64_t, int64_t>{c.w, c.h})) << c.file;
    const auto d = eng.Duration();
    EXPECT_GT(d, milliseconds(400)) << c.file;
    EXPECT_LT(d, milliseconds(1500)) << c.file;
    EXPECT_TRUE(eng.Close());
    EXPECT_TRUE(eng.Close()) << "closing twice is harmless";
    eng.Play();  // ignored after close
    EXPECT_EQ(eng.Position(), std::chrono::nanoseconds(0));
  }
}

TEST(GstEngine, PictureReadsBackAsRGBA) {
  ASSERT_TRUE(clips().ok);
  auto e = newEngine(clips().path("h264.mp4"), "", std::nullopt, quiet());
  ASSERT_TRUE(e);
  // The paused pipeline prerolls its first picture.
  const std::optional<media::Picture> first = firstPicture(**e);
  ASSERT_TRUE(first);
  const media::Picture& pic = *first;
  ASSERT_TRUE(pic.RGBA);
  auto rgba = pic.RGBA({});
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->size(), static_cast<size_t>(64 * 48 * 4));
  EXPECT_EQ((*rgba)[3], 255);
  // The test pattern is not one flat colour.
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < rgba->size(); i += 4) {
    colours.insert((*rgba)[i] << 16 | (*rgba)[i + 1] << 8 | (*rgba)[i + 2]);
  }
  EXPECT_GT(colours.size(), 4u);
  (void)(*e)->Close();
}

// The picture reads back in the colour it was made of, whatever matrix and
// range the stream's YUV has.
TEST(GstEngine, ColoursReadBackAsMade) {
  ASSERT_TRUE(clips().ok);
  for (const char* file : {"flat601.webm", "flat709.mp4", "flatfull.mp4"}) {
    auto e = newEngine(clips().path(file), "", std::nullopt, quiet());
    ASSERT_TRUE(e) << file;
    const std::optional<media::Picture> first = firstPicture(**e);
    ASSERT_TRUE(first) << file;
    const media::Picture& pic = *first;
    ASSERT_TRUE(pic.RGBA) << file;
    auto rgba = pic.RGBA({});
    ASSERT_TRUE(rgba) << file;
    const size_t at = (24 * 64 + 32) * 4;  // the middle
    const int want[3] = {0xC0, 0x30, 0x20};
    for (int i = 0; i < 3; i++) EXPECT_NEAR((*rgba)[at + i], want[i], 5) << file << " channel " << i;
    (void)(*e)->Close();
  }
}

// Pictures of a stream whose pixels are not square come in the shape the
// stream is meant to show.
TEST(GstEngine, AnamorphicPicturesHaveTheirShape) {
  ASSERT_TRUE(clips().ok);
  struct Case {
    const char* file;
    int64_t w, h;
  };
  const Case kCases[] = {{"wide.webm", 128, 48}, {"narrow.webm", 32, 48}};
  for (const auto& c : kCases) {
    auto e = newEngine(clips().path(c.file), "", std::nullopt, quiet());
    ASSERT_TRUE(e) << c.file;
    const std::optional<media::Picture> first = firstPicture(**e);
    ASSERT_TRUE(first) << c.file;
    const media::Picture& pic = *first;
    EXPECT_EQ(pic.W, c.w) << c.file;
    EXPECT_EQ(pic.H, c.h) << c.file;
    EXPECT_EQ((*e)->Size(), (std::pair<int64_t, int64_t>{c.w, c.h})) << c.file;
    ASSERT_TRUE(pic.Surface && pic.Surface->NV12Fits(pic.W, pic.H)) << c.file;
    auto rgba = pic.RGBA({});
    ASSERT_TRUE(rgba) << c.file;
    EXPECT_EQ(rgba->size(), static_cast<size_t>(c.w * c.h * 4)) << c.file;
    (void)(*e)->Close();
  }
}

TEST(GstEngine, SizeChangesMidStream) {
  ASSERT_TRUE(clips().ok);
  auto e = newEngine(clips().path("sizes.webm"), "", std::nullopt, quiet());
  ASSERT_TRUE(e);
  (*e)->Play();
  std::set<std::pair<int64_t, int64_t>> sizes;
  ASSERT_TRUE(pollUntil(**e, [&](const media::FrameResult& r) {
    if (r.ok) sizes.insert({r.picture.W, r.picture.H});
    return (*e)->State().first == media::StateEnded || (*e)->State().first == media::StateFailed;
  }));
  EXPECT_TRUE(sizes.count({64, 48})) << "first part";
  EXPECT_TRUE(sizes.count({96, 64})) << "second part";
  (void)(*e)->Close();
}

TEST(GstEngine, BadSources) {
  ASSERT_TRUE(clips().ok);
  struct Case {
    const char* name;
    std::string path;
  };
  const Case kCases[] = {
      {"broken file", clips().path("broken.mp4")},
      {"missing file", clips().path("missing.mp4")},
  };
  for (const auto& c : kCases) {
    auto e = newEngine(c.path, "", std::nullopt, quiet());
    if (!e) {
      EXPECT_NE(e.error().Message().find("video: cannot open"), std::string::npos) << c.name;
      continue;
    }
    (*e)->Play();
    ASSERT_TRUE(pollUntil(**e, [&](const media::FrameResult&) {
      return (*e)->State().first == media::StateFailed;
    })) << c.name;
    auto [state, err] = (*e)->State();
    ASSERT_FALSE(err) << c.name;
    EXPECT_FALSE(err.error().Message().empty()) << c.name;
    (void)(*e)->Close();
  }
  // Empty bytes never reach the stream.
  const std::vector<uint8_t> none;
  auto empty = newEngine("clip", "", std::span<const uint8_t>(none), quiet());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "video: there are no bytes to play");
}

TEST(GstEngine, AudioOnlyNeverHasAPicture) {
  ASSERT_TRUE(clips().ok);
  auto e = newEngine(clips().path("audio.webm"), "", std::nullopt, quiet());
  ASSERT_TRUE(e);
  (*e)->Play();
  bool pictured = false;
  ASSERT_TRUE(pollUntil(**e, [&](const media::FrameResult& r) {
    pictured = pictured || r.ok;
    return (*e)->State().first == media::StateEnded;
  }));
  EXPECT_FALSE(pictured);
  (void)(*e)->Close();
}

// Without a video track no picture says a seek has landed: the position
// still moves on from the target while the sound plays.
TEST(GstEngine, AudioOnlyPositionMovesOnAfterASeek) {
  ASSERT_TRUE(clips().ok);
  // A sink that keeps to the clock, so the playback takes its time.
  auto e = newEngine(clips().path("audio.webm"), "", std::nullopt, {"autoaudiosink"});
  ASSERT_TRUE(e);
  auto& eng = **e;
  // Prerolled: the length is known.
  ASSERT_TRUE(pollUntil(eng, [&](const media::FrameResult&) { return eng.Duration() > milliseconds(0); }));
  eng.Seek(milliseconds(300));
  eng.Play();
  std::vector<media::Duration> seen;
  ASSERT_TRUE(pollUntil(eng, [&](const media::FrameResult&) {
    if (eng.State().first == media::StateEnded) return true;
    seen.push_back(eng.Position());
    return false;
  }));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](media::Duration p) {
    return p > milliseconds(350) && p < milliseconds(950);
  })) << "the position stayed at the seek's target";
  (void)eng.Close();
}

// MP4 is read by pulling each sample at its offset, unlike WebM, and with
// its index before or after the pictures.
TEST(GstEngine, BytesPlayLikeTheFile) {
  ASSERT_TRUE(clips().ok);
  for (const char* file : {"small.webm", "h264.mp4", "indexfirst.mp4"}) {
    std::ifstream in(clips().path(file), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << file;
    auto e = newEngine("clip", "", std::span<const uint8_t>(bytes), quiet());
    ASSERT_TRUE(e) << file << ": " << e.error().Message();
    (*e)->Play();
    bool pictured = false;
    ASSERT_TRUE(pollUntil(**e, [&](const media::FrameResult& r) {
      pictured = pictured || r.ok;
      const media::State s = (*e)->State().first;
      return s == media::StateEnded || s == media::StateFailed;
    })) << file;
    auto [state, err] = (*e)->State();
    EXPECT_EQ(state, media::StateEnded) << file << ": " << (err ? "" : err.error().Message());
    EXPECT_TRUE(pictured) << file;
    (void)(*e)->Close();
  }
}

TEST(GstEngine, PausedSeekReportsTheTargetAndShowsIt) {
  ASSERT_TRUE(clips().ok);
  auto e = newEngine(clips().path("h264.mp4"), "", std::nullopt, quiet());
  ASSERT_TRUE(e);
  ASSERT_TRUE(pollUntil(**e, [](const media::FrameResult& r) { return r.ok; }));
  (*e)->Seek(milliseconds(600));
  EXPECT_EQ((*e)->Position(), milliseconds(600));
  ASSERT_TRUE(pollUntil(**e, [](const media::FrameResult& r) { return r.fresh; }))
      << "the picture at the target arrives while paused";
  const auto p = (*e)->Position();
  EXPECT_GE(p, milliseconds(500));
  EXPECT_LE(p, milliseconds(700));
  (void)(*e)->Close();
}

// A seek made while the stream still opens lands once it has opened: the
// position is the target from the start, and the picture is the target's.
TEST(GstEngine, SeekBeforeTheFirstPictureLands) {
  ASSERT_TRUE(clips().ok);
  const auto target = milliseconds(600);
  // The target's picture, from a seek made after the opening.
  std::vector<uint8_t> want;
  {
    auto e = newEngine(clips().path("h264.mp4"), "", std::nullopt, quiet());
    ASSERT_TRUE(e);
    ASSERT_TRUE(pollUntil(**e, [](const media::FrameResult& r) { return r.ok; }));
    (*e)->Seek(target);
    ASSERT_TRUE(pollUntil(**e, [&](const media::FrameResult& r) {
      if (!r.fresh) return false;
      auto px = r.picture.RGBA({});
      if (px) want = std::move(*px);
      return true;
    }));
    (void)(*e)->Close();
  }
  ASSERT_FALSE(want.empty());
  struct Case {
    const char* name;
    bool playing;
  };
  const Case kCases[] = {{"paused", false}, {"playing", true}};
  for (const auto& c : kCases) {
    auto e = newEngine(clips().path("h264.mp4"), "", std::nullopt, quiet());
    ASSERT_TRUE(e) << c.name;
    auto& eng = **e;
    eng.Seek(target);
    if (c.playing) eng.Play();
    EXPECT_EQ(eng.Position(), target) << c.name;
    media::Duration lowest = eng.Position();
    bool shown = false;
    ASSERT_TRUE(pollUntil(eng, [&](const media::FrameResult& r) {
      if (eng.State().first == media::StateEnded) return true;
      lowest = std::min(lowest, eng.Position());
      if (r.fresh && !c.playing) {
        auto px = r.picture.RGBA({});
        shown = px && *px == want;
      }
      return shown;
    })) << c.name << ": the target's picture never came";
    EXPECT_GE(lowest, target - milliseconds(100)) << c.name << ": played from the start";
    (void)eng.Close();
  }
}

// A rate change goes on from where the playback is, also while a seek is
// still on its way.
TEST(GstEngine, RateChangeKeepsThePosition) {
  ASSERT_TRUE(clips().ok);
  struct Case {
    const char* name;
    bool waitForSeek;
  };
  const Case kCases[] = {{"after the seek landed", true}, {"right after the seek", false}};
  for (const auto& c : kCases) {
    auto e = newEngine(clips().path("h264.mp4"), "", std::nullopt, quiet());
    ASSERT_TRUE(e);
    ASSERT_TRUE(pollUntil(**e, [](const media::FrameResult& r) { return r.ok; }));
    (*e)->Seek(milliseconds(600));
    if (c.waitForSeek) {
      ASSERT_TRUE(pollUntil(**e, [](const media::FrameResult& r) { return r.fresh; }));
    }
    (*e)->SetRate(2);
    EXPECT_GE((*e)->Position(), milliseconds(500)) << c.name;
    ASSERT_TRUE(pollUntil(**e, [](const media::FrameResult& r) { return r.fresh; })) << c.name;
    const auto p = (*e)->Position();
    EXPECT_GE(p, milliseconds(500)) << c.name;
    EXPECT_LE(p, milliseconds(700)) << c.name;
    (void)(*e)->Close();
  }
}

// A seek past the end lands at the end, paused or playing.
TEST(GstEngine, SeekPastTheEndReportsTheEnd) {
  ASSERT_TRUE(clips().ok);
  struct Case {
    const char* name;
    bool playing;
  };
  const Case kCases[] = {{"paused", false}, {"playing", true}};
  for (const auto& c : kCases) {
    auto e = newEngine(clips().path("h264.mp4"), "", std::nullopt, quiet());
    ASSERT_TRUE(e);
    auto& eng = **e;
    ASSERT_TRUE(pollUntil(eng, [](const media::FrameResult& r) { return r.ok; }));
    if (c.playing) eng.Play();
    eng.Seek(seconds(5));
    const auto d = eng.Duration();
    ASSERT_GT(d, milliseconds(400)) << c.name;
    EXPECT_EQ(eng.Position(), d) << c.name;
    if (c.playing) {
      ASSERT_TRUE(pollUntil(eng, [&](const media::FrameResult&) { return eng.State().first == media::StateEnded; }))
          << c.name;
      EXPECT_LE(eng.Position(), d) << c.name;
      EXPECT_GE(eng.Position(), d - milliseconds(100)) << c.name;
    }
    (void)eng.Close();
  }
}

// A phone's portrait video is stored as landscape pictures with a tag that
// says how to turn them; they come turned, a quarter turn to the left here
// (as ffmpeg shows the same file).
TEST(GstEngine, TaggedOrientationTurnsThePictures) {
  ASSERT_TRUE(clips().ok);
  auto readFirst = [](const char* file) -> std::optional<std::pair<media::Picture, std::vector<uint8_t>>> {
    auto e = newEngine(clips().path(file), "", std::nullopt, quiet());
    if (!e) return std::nullopt;
    std::optional<media::Picture> pic = firstPicture(**e);
    std::optional<std::vector<uint8_t>> rgba;
    if (pic && pic->RGBA) rgba = pic->RGBA({});
    (void)(*e)->Close();
    if (!rgba) return std::nullopt;
    return std::pair{*pic, std::move(*rgba)};
  };
  const auto plain = readFirst("h264.mp4");
  const auto turned = readFirst("rotated.mp4");
  ASSERT_TRUE(plain && turned);
  ASSERT_EQ(plain->first.W, 64);
  ASSERT_EQ(turned->first.W, 48);
  ASSERT_EQ(turned->first.H, 64);
  int far = 0;
  for (int y = 0; y < 64; y++) {
    for (int x = 0; x < 48; x++) {
      const size_t t = (y * 48 + x) * 4, o = ((x * 64) + (63 - y)) * 4;
      for (int i = 0; i < 3; i++) far += std::abs(turned->second[t + i] - plain->second[o + i]) > 8;
    }
  }
  EXPECT_EQ(far, 0) << "channels that differ from the stored picture turned left";
}

// A network stream that arrives about as fast as it plays keeps its buffer
// from filling: the playback waits while it fills instead of showing pictures
// all along while it reports waiting for data, and then plays to the end.
TEST(GstEngine, NetworkStreamWaitsWhileItsBufferFills) {
  ASSERT_TRUE(clips().ok);
  std::ifstream in(clips().path("long.mp4"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  auto server = vesk::testing::FixtureServer::Start();
  // The whole clip comes in five seconds; it plays for six.
  server->On("GET", "/clip.mp4").ServeBytes(bytes, "video/mp4").Throttle(static_cast<int64_t>(bytes.size() / 5));
  auto e = newEngine("clip", server->Url("/clip.mp4"), std::nullopt, quiet());
  ASSERT_TRUE(e) << e.error().Message();
  auto& eng = **e;
  eng.Play();
  bool waited = false, ended = false;
  int most = 0;  // the most pictures that came within one wait
  int during = 0;
  for (int i = 0; i < 3000 && !ended; i++) {
    const media::FrameResult r = eng.Frame(std::chrono::steady_clock::now());
    const media::State s = eng.State().first;
    ASSERT_NE(s, media::StateFailed) << eng.State().second.error().Message();
    if (s == media::StateBuffering) {
      waited = true;
      if (r.fresh) most = std::max(most, ++during);
    } else {
      during = 0;
    }
    ended = s == media::StateEnded;
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(waited) << "the buffer never had to fill";
  // Pictures already on their way to the sink when the wait began still come.
  EXPECT_LE(most, 3) << "pictures went on flowing while the stream waited for data";
  EXPECT_TRUE(ended);
  (void)eng.Close();
}

// A server that cannot send a part of the file cannot seek: the playback
// fails, and the end of stream that follows the failure does not pass it off
// as a clean end.
TEST(GstEngine, AFailureStaysAFailure) {
  ASSERT_TRUE(clips().ok);
  std::ifstream in(clips().path("long.mp4"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  auto server = vesk::testing::FixtureServer::Start();
  server->On("GET", "/clip.mp4").Body(bytes, "video/mp4");  // no ranges
  auto e = newEngine("clip", server->Url("/clip.mp4"), std::nullopt, quiet());
  ASSERT_TRUE(e) << e.error().Message();
  auto& eng = **e;
  ASSERT_TRUE(firstPicture(eng));
  eng.Seek(seconds(4));
  (void)pollUntil(eng, [&](const media::FrameResult& r) { return r.fresh || eng.State().first == media::StateFailed; });
  eng.Play();
  // Polled on for a while after the failure, for what comes after it.
  int after = 0;
  ASSERT_TRUE(pollUntil(eng, [&](const media::FrameResult&) {
    const media::State s = eng.State().first;
    if (s == media::StateFailed) after++;
    return s == media::StateEnded || after > 50;
  }));
  auto [state, err] = eng.State();
  EXPECT_EQ(state, media::StateFailed);
  ASSERT_FALSE(err);
  EXPECT_FALSE(err.error().Message().empty());
  (void)eng.Close();
}

TEST(ContainerName, Table) {
  struct Case {
    std::vector<uint8_t> head;
    const char* want;
  };
  const Case kCases[] = {
      {{0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't', ' ', ' '}, "data.mov"},
      {{0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't', ' '}, "data.mp4"},  // one byte short
      {{0, 0, 0, 20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}, "data.mp4"},
      {{0x1A, 0x45, 0xDF, 0xA3}, "data.webm"},
      {{0x1A, 0x45, 0xDF}, "data.mp4"},
      {{}, "data.mp4"},
  };
  for (const auto& c : kCases) EXPECT_EQ(containerName(c.head), c.want) << c.head.size();
}

// The player with the engine on a generated clip, driven by a test window.
TEST(GstPlayer, PlaysToTheEndInAWindow) {
  ASSERT_TRUE(clips().ok);
  auto p = open(clips().path("small.webm"), "", std::nullopt, quiet());
  ASSERT_TRUE(p) << p.error().Message();
  auto player = *p;
  ui::testing::TestHost host;
  ui::engine w(&host);
  w.width = w.height = 100;
  w.mount([] {});
  player->attach(&w);
  EXPECT_FALSE(player->held);
  for (int i = 0; i < 1000 && !player->Ended(); i++) {
    host.clock = std::chrono::steady_clock::now();
    host.drain();
    host.fireDue();
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(player->Ended());
  EXPECT_TRUE(player->Ready());
  EXPECT_EQ(player->Size(), (std::pair<int64_t, int64_t>{64, 48}));
  EXPECT_FALSE(player->Err());
  player->Play();  // after the end: back to the start
  for (int i = 0; i < 1000 && player->Ended(); i++) {
    host.clock = std::chrono::steady_clock::now();
    host.drain();
    host.fireDue();
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_FALSE(player->Ended());
  player->Close();
  EXPECT_FALSE(player->IsPlaying());
  player->detach(&w);
}

TEST(GstPlayer, OpeningFailures) {
  auto p = OpenURL("");
  EXPECT_FALSE(p);
}

}  // namespace
}  // namespace vesk::ui::video
