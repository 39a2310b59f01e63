#include "app/internal/mpv/player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/internal/mpv/libmpv.h"
#include "app/internal/mpv/test_media_test.h"
#include "app/internal/mpv/thread_reaper.h"

namespace orvan::mpv {
namespace {

using namespace std::chrono_literals;

using testing::WaitFor;

std::unique_ptr<Player> OpenOrDie(OpenOptions o) {
  auto p = Player::Open(std::move(o));
  EXPECT_TRUE(p) << p.error().Message();
  return p ? std::move(*p) : nullptr;
}

TEST(PlayerOpen, EmptyURLFails) {
  for (const char* url : {"", "   ", "\t\n"}) {
    OpenOptions o;
    o.URL = url;
    auto p = Player::Open(o);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Message(), "mpv: empty URL");
  }
}

TEST(PlayerOpen, LoadsAClipWithoutWindow) {
  OpenOptions o;
  o.URL = testing::ColourClip();
  o.Volume = 150;
  o.SubScale = 0;
  o.Speed = -1;
  std::atomic<int> updates{0};
  o.OnUpdate = [&](const Snapshot&) { ++updates; };
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  Snapshot first = p->Snapshot();
  EXPECT_FALSE(first.VideoPending) << "no window: nothing to wait for";
  EXPECT_DOUBLE_EQ(first.Volume, 100);
  EXPECT_DOUBLE_EQ(first.SubScale, 1);
  EXPECT_DOUBLE_EQ(first.Speed, 1);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ready && s.Duration > 0 && s.Tracks.size() >= 2; }));
  Snapshot s = p->Snapshot();
  EXPECT_NEAR(static_cast<double>(s.Duration) / 1e9, 4.0, 0.2);
  bool video = false, audio = false;
  for (const auto& t : s.Tracks) {
    video |= t.Type == "video" && t.Codec == "h264";
    audio |= t.Type == "audio";
  }
  EXPECT_TRUE(video);
  EXPECT_TRUE(audio);
  EXPECT_GT(s.AudioID, 0);
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.VideoW == 320 && s.VideoH == 240; }));
  EXPECT_GT(updates.load(), 0);
  p->Close();
}

// What plays is what the first snapshot says: libmpv's normal volume, speed
// and subtitle size when the options give no number.
TEST(PlayerOpen, OptionsWithoutANumberOpenAtNormalValues) {
  OpenOptions o;
  o.URL = testing::ColourClip();
  o.Volume = NAN;
  o.VolumeSet = true;
  o.SubScale = NAN;
  o.Speed = NAN;
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  Snapshot first = p->Snapshot();
  EXPECT_DOUBLE_EQ(first.Volume, 100);
  EXPECT_DOUBLE_EQ(first.SubScale, 1);
  EXPECT_DOUBLE_EQ(first.Speed, 1);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ready; }));
  Snapshot s = p->Snapshot();
  EXPECT_DOUBLE_EQ(s.Volume, 100);
  EXPECT_DOUBLE_EQ(s.SubScale, 1);
  EXPECT_DOUBLE_EQ(s.Speed, 1);
  p->Close();
}

// libmpv ignores an option it does not know, so a misspelt name would pass
// unnoticed everywhere else.
TEST(PlayerOpen, OptionNamesAreKnownToLibmpv) {
  auto lib = EnsureLoaded();
  ASSERT_TRUE(lib) << lib.error().Message();
  // Newer than the libmpv these tests run against.
  const std::vector<std::string> kNewer = {"subs-fallback"};
  OpenOptions o;
  o.WID = 1;
  o.AudioLang = "eng";
  o.SubScale = 1.5;
  o.SubPos = 90;
  o.SubASSOverride = true;
  o.AudioPassthrough = true;
  o.AudioExclusive = true;
  o.Start = 5'000'000'000;
  o.Muted = true;
  o.Speed = 1.5;
  o.AudioID = 1;
  o.SubID = 1;
  o.VideoWidth = 1920;
  o.VideoHeight = 1080;
  for (bool window : {false, true}) {
    o.WID = window ? 1 : 0;
    mpv_handle* h = lib->api->create();
    ASSERT_NE(h, nullptr);
    for (const auto& s : BuildOpenOptionList(o, window ? "/x/shader.glsl" : "", false, nullptr)) {
      if (s.kind != OptionSetting::Kind::kString) continue;
      if (std::find(kNewer.begin(), kNewer.end(), s.name) != kNewer.end()) continue;
      EXPECT_GE(lib->api->setOptionString(h, s.name.c_str(), s.value.c_str()), 0) << s.name << "=" << s.value;
    }
    lib->api->terminateDestroy(h);
  }
}

TEST(PlayerOpen, AudioOnlyFile) {
  OpenOptions o;
  o.URL = testing::AudioOnlyClip();
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ready && !s.Tracks.empty(); }));
  for (const auto& t : p->Snapshot().Tracks) EXPECT_NE(t.Type, "video");
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.AudioCodec == "aac"; }));
}

TEST(PlayerOpen, MissingFileBecomesAnError) {
  OpenOptions o;
  o.URL = testing::MediaDir() + "/does-not-exist.mkv";
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return !s.Err.empty(); }));
  EXPECT_FALSE(p->Snapshot().Ready);
}

TEST(PlayerCommands, SettersClampWhatTheySend) {
  OpenOptions o;
  o.URL = testing::ColourClip();
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ready; }));
  struct Case {
    const char* name;
    std::function<void(Player&)> act;
    std::function<bool(const Snapshot&)> want;
  };
  const Case kCases[] = {
      {"volume -5", [](Player& p) { p.SetVolume(-5); }, [](const Snapshot& s) { return s.Volume == 0; }},
      {"volume 250", [](Player& p) { p.SetVolume(250); }, [](const Snapshot& s) { return s.Volume == 100; }},
      {"speed 2", [](Player& p) { p.SetSpeed(2); }, [](const Snapshot& s) { return s.Speed == 2; }},
      {"speed 0", [](Player& p) { p.SetSpeed(0); }, [](const Snapshot& s) { return s.Speed == 1; }},
      {"sub scale 3", [](Player& p) { p.SetSubScale(3); }, [](const Snapshot& s) { return std::abs(s.SubScale - 2.5) < 1e-6; }},
      {"sub scale 0.1", [](Player& p) { p.SetSubScale(0.1); }, [](const Snapshot& s) { return std::abs(s.SubScale - 0.4) < 1e-6; }},
      {"sub delay", [](Player& p) { p.SetSubDelay(-0.5); }, [](const Snapshot& s) { return s.SubDelay == -0.5; }},
      {"audio delay", [](Player& p) { p.SetAudioDelay(0.25); }, [](const Snapshot& s) { return s.AudioDelay == 0.25; }},
      {"mute", [](Player& p) { p.SetMuted(true); }, [](const Snapshot& s) { return s.Muted; }},
      {"pause", [](Player& p) { p.Pause(); }, [](const Snapshot& s) { return s.Paused; }},
      {"toggle", [](Player& p) { p.TogglePause(); }, [](const Snapshot& s) { return !s.Paused; }},
      {"audio track 0 is auto", [](Player& p) { p.SetAudioTrack(0); }, [](const Snapshot& s) { return s.AudioID > 0; }},
  };
  for (const auto& c : kCases) {
    c.act(*p);
    EXPECT_TRUE(WaitFor(*p, c.want)) << c.name;
  }
}

// A setter given no number leaves what plays as it is; the command after it
// shows that libmpv has been asked by then.
TEST(PlayerCommands, SettersGivenNoNumberKeepWhatPlays) {
  OpenOptions o;
  o.URL = testing::ColourClip();
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ready; }));
  p->SetVolume(40);
  p->SetSpeed(1.5);
  p->SetSubScale(1.5);
  const auto kept = [](const Snapshot& s) {
    return s.Volume == 40 && s.Speed == 1.5 && std::abs(s.SubScale - 1.5) < 1e-6;
  };
  ASSERT_TRUE(WaitFor(*p, kept));
  p->SetVolume(NAN);
  p->SetSpeed(NAN);
  p->SetSubScale(NAN);
  p->SetMuted(true);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Muted; }));
  EXPECT_TRUE(kept(p->Snapshot()));
  p->Close();
}

TEST(PlayerCommands, SeekTextAndPlayAfterEnd) {
  OpenOptions o;
  o.URL = testing::ColourClip();
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ready; }));
  p->Pause();
  p->Seek(2'500'000'000);
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Position >= 2'400'000'000 && s.Position <= 2'600'000'000; }));
  p->Seek(-3'000'000'000);
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Position < 100'000'000; }));
  // Past the end: keep-open holds the last frame and reports the end.
  p->Play();
  p->Seek(90'500'000'000);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ended; }));
  p->Play();
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return !s.Ended && !s.Paused && s.Position < 2'000'000'000; }));
}

// At the end, a seek that lands at the end again makes libmpv report the end
// as left and never as reached again; the film must still count as ended, or
// Play leaves it paused on its last frame.
TEST(PlayerCommands, SeekAtTheEndStillEndsAndPlayStartsOver) {
  OpenOptions o;
  o.URL = testing::ColourClip();
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ready; }));
  p->Seek(90'000'000'000);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ended && s.Position < 4'000'000'000; }));
  // A seek to 4 s shows the last frame's end, past the position the first
  // seek left, so the wait below sees this seek's restart.
  p->Seek(4'000'000'000);
  ASSERT_TRUE(WaitFor(*p, [&](const Snapshot& s) {
    return s.Position >= 4'000'000'000 && p->PropertyForTesting("seeking") == "no";
  }));
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ended; }));
  p->Play();
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return !s.Ended && !s.Paused && s.Position < 2'000'000'000; }));
}

// A file cut short just past its header starts at its end: libmpv reports the
// end as left while it seeks to the last frame, and reaches it again without
// a word.
TEST(PlayerCommands, AFileCutShortEnds) {
  const std::string cut = testing::MediaDir() + "/cut-short.mkv";
  std::filesystem::copy_file(testing::ColourClip(), cut, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(cut, 3000);
  OpenOptions o;
  o.URL = cut;
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor(*p, [&](const Snapshot& s) {
    return s.Ready && s.Position > 0 && p->PropertyForTesting("eof-reached") == "yes";
  }));
  // Changes arrive in order: once this one is in, so is every earlier one.
  p->SetSubDelay(0.25);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.SubDelay == 0.25; }));
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ended; }));
  p->Close();
}

std::string WriteSrt(const std::string& name) {
  std::string path = testing::MediaDir() + "/" + name;
  std::ofstream(path) << "1\n00:00:00,000 --> 00:00:03,000\nhello\n";
  return path;
}

int CountSubs(const Snapshot& s) {
  int n = 0;
  for (const auto& t : s.Tracks) n += t.Type == "sub" && t.External;
  return n;
}

TEST(PlayerSubtitles, QueuedBeforeLoadAndSentAfter) {
  OpenOptions o;
  o.URL = testing::ColourClip();
  o.Start = 0;
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  // Added right after opening, normally before the file has loaded (queued);
  // either way it must end up added and selected.
  p->AddExternalSubtitle(WriteSrt("a.srt"), "", "", true);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return CountSubs(s) == 1 && s.SubID > 0; }));
  for (const auto& t : p->Snapshot().Tracks) {
    if (t.Type != "sub") continue;
    EXPECT_EQ(t.Title, "External");
    EXPECT_EQ(t.Lang, "und");
  }
  p->AddExternalSubtitle(WriteSrt("b.srt"), "Second", "fre", false);
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return CountSubs(s) == 2; }));
}

TEST(PlayerSubtitles, DisabledStaysOffAsTracksAreAdded) {
  OpenOptions o;
  o.URL = testing::ColourClip();
  o.SubID = -1;
  o.ExternalSubs = {{0, WriteSrt("c.srt"), "One", "eng", false, false, true},
                    {0, WriteSrt("d.srt"), "Two", "eng", false, false, true},
                    {0, WriteSrt("e.srt"), "Three", "eng", false, false, true}};
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return CountSubs(s) == 3; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(p->Snapshot().SubID, 0) << "subtitles were switched off";
  // Selecting one clears the off mark.
  p->AddExternalSubtitle(WriteSrt("f.srt"), "Four", "eng", true);
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return CountSubs(s) == 4 && s.SubID > 0; }));
  p->SetSubtitleTrack(0);
  EXPECT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.SubID == 0; }));
  p->AddExternalSubtitle(WriteSrt("g.srt"), "Five", "eng", false);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return CountSubs(s) == 5; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(p->Snapshot().SubID, 0);
}

TEST(PlayerClose, ConcurrentCloseThenEverythingIsRefused) {
  OpenOptions o;
  o.URL = testing::ColourClip();
  std::atomic<int> updates{0};
  o.OnUpdate = [&](const Snapshot&) { ++updates; };
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor(*p, [](const Snapshot& s) { return s.Ready && s.Duration > 0; }));
  std::thread a([&] { p->Close(); });
  std::thread b([&] { p->Close(); });
  a.join();
  b.join();
  int after = updates.load();
  Snapshot last = p->Snapshot();
  EXPECT_TRUE(last.Ready) << "the last state stays readable";
  EXPECT_GT(last.Duration, 0);
  auto st = p->CommandAsync({"show-text", "x"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "mpv: player closed");
  p->SetVolume(10);
  p->Seek(0);
  p->Play();
  p->SetBlurRegions({}, 1);
  p->AddExternalSubtitle("x.srt", "", "", true);
  p->ShowOSD("hi", 0);
  p->Close();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(updates.load(), after) << "no callback after Close";
  EXPECT_EQ(p->Snapshot().Volume, last.Volume);
}

TEST(PlayerClose, CloseFromTheCallbackReturns) {
  OpenOptions o;
  o.URL = testing::ColourClip();
  std::atomic<Player*> self{nullptr};
  std::atomic<bool> closed_in_callback{false};
  o.OnUpdate = [&](const Snapshot& s) {
    Player* p = self.load();
    if (p && s.Ready && !closed_in_callback.exchange(true)) p->Close();
  };
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  self = p.get();
  for (int i = 0; i < 500 && !closed_in_callback.load(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(closed_in_callback.load());
  p->Close();
  auto st = p->CommandAsync({"show-text", "x"});
  EXPECT_FALSE(st);
}

// A callback that blocks past Close's bound: Close still returns, no callback
// starts after it, and the running one returns into live state (the core and
// its copy of the callback, holding the only reference to |probe|).
TEST(PlayerClose, CallbackBlockingPastTheBound) {
  struct Probe {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> released{false};
    std::atomic<int> touched_after_release{0};
  };
  auto probe = std::make_shared<Probe>();
  Probe* watch = probe.get();
  std::shared_ptr<Probe> keep_for_test = probe;  // dropped before the release
  OpenOptions o;
  o.URL = testing::ColourClip();
  o.OnUpdate = [probe](const Snapshot&) {
    if (probe->calls.fetch_add(1) > 0) return;
    probe->inside = true;
    while (!probe->released.load()) std::this_thread::sleep_for(10ms);
    probe->touched_after_release.fetch_add(1);
    probe->inside = false;
  };
  probe.reset();
  auto p = OpenOrDie(o);
  ASSERT_TRUE(p);
  o.OnUpdate = nullptr;  // the player's copy is now the callback's only owner
  for (int i = 0; i < 750 && !keep_for_test->inside.load(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(keep_for_test->inside.load());
  p->Close();
  EXPECT_TRUE(keep_for_test->inside.load()) << "Close gave up after its bound while the callback ran";
  int at_close = keep_for_test->calls.load();
  EXPECT_EQ(at_close, 1);
  keep_for_test->released = true;
  keep_for_test.reset();
  internal::WaitForReapedForTesting();
  EXPECT_EQ(watch->touched_after_release.load(), 1) << "the callback ran to its end";
  EXPECT_EQ(watch->calls.load(), at_close) << "no callback started after Close";
  p.reset();
}

// OnUpdate may destroy the Player that raised it: the event task returns into
// the core it holds, raises nothing more, and is joined without a detach.
TEST(PlayerClose, CallbackMayDestroyThePlayer) {
  std::unique_ptr<Player> p;
  std::mutex mu;
  std::atomic<int> calls{0};
  std::atomic<bool> destroyed{false};
  OpenOptions o;
  o.URL = testing::ColourClip();
  o.OnUpdate = [&](const Snapshot& s) {
    calls.fetch_add(1);
    if (!s.Ready || destroyed.load()) return;
    std::unique_ptr<Player> gone;
    {
      std::lock_guard lock(mu);
      gone = std::move(p);
    }
    gone.reset();
    destroyed = true;
  };
  {
    auto opened = Player::Open(o);
    ASSERT_TRUE(opened) << opened.error().Message();
    std::lock_guard lock(mu);
    p = std::move(*opened);
  }
  for (int i = 0; i < 750 && !destroyed.load(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(destroyed.load());
  internal::WaitForReapedForTesting();
  int after = calls.load();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(calls.load(), after) << "no callback after the player destroyed itself";
  std::lock_guard lock(mu);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
}  // namespace orvan::mpv
