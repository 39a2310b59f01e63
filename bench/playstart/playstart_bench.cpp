// Time to the first played position of a 10 s 1080p30 H.264/AAC clip served
// over loopback by the fixture server as Emby, in one run:
//   App/Direct      playItem in mode "auto" (a LAN server: no measurement) to
//                   the first mpvSnap on the UI thread that is ready with a
//                   position above 0; libmpv without a window
//   App/HLSSubs     the same item through a transcode plan: the HLS rendition,
//                   with twelve text subtitles on offer whose routes stall 1 s
//   App/HLS         the HLS rendition without subtitles: what App/HLSSubs costs
//                   over App/Direct that is the container's, not the subtitles'
//   Bare/libmpv     mpv::Player::Open of the direct URL to its first snapshot
//                   that is ready with a position above 0
//   Peer/playbin    GStreamer's playbin with fake sinks, from NULL to the first
//                   video buffer that reaches its sink, on the same URL
// Each is started 20 times; the median is the figure to read.
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/mpv/player.h"
#include "framework/base/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using orvan::app::App;
using orvan::app::testing::AppHarness;
using orvan::app::testing::EmbyFixture;
using clock_type = std::chrono::steady_clock;

const std::string& MediaDir() {
  static const std::string dir = [] {
    std::string d = (fs::temp_directory_path() / "orvan-bench-playstart").string();
    fs::create_directories(d + "/hls");
    return d;
  }();
  return dir;
}

void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    fmt::print(stderr, "failed: {}\n", cmd);
    std::abort();
  }
}

// The clip and its HLS rendition of 2 s segments, made once.
const std::string& Clip() {
  static const std::string path = [] {
    const std::string p = MediaDir() + "/hd.mp4";
    if (!fs::exists(p)) {
      Run(fmt::format("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                      "testsrc2=size=1920x1080:rate=30:duration=10 -f lavfi -i sine=frequency=440:duration=10 "
                      "-c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -shortest '{}'",
                      p));
    }
    const std::string index = MediaDir() + "/hls/index.m3u8";
    if (!fs::exists(index)) {
      Run(fmt::format("ffmpeg -nostdin -hide_banner -loglevel error -y -i '{}' -c copy -f hls -hls_time 2 "
                      "-hls_list_size 0 -hls_segment_filename '{}/hls/seg%d.ts' '{}'",
                      p, MediaDir(), index));
    }
    return p;
  }();
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

json Stream(const char* type, int index, const char* codec) {
  json s = {{"Type", type}, {"Index", index}, {"Codec", codec}, {"Language", "eng"}, {"IsDefault", false}};
  if (std::string(type) == "Video") s.merge_patch({{"Width", 1920}, {"Height", 1080}});
  return s;
}

// The fixture server as Emby with the item m1 (direct and HLS) and n1 (the
// same with twelve stalled text subtitles).
struct Server {
  Server() {
    const std::string clip = Clip();
    json src = {{"Id", "src1"}, {"Container", "mp4"}, {"Bitrate", 4000000},
                {"MediaStreams", json::array({Stream("Video", 0, "h264"), Stream("Audio", 1, "aac")})}};
    emby.server().On("POST", "/Items/m1/PlaybackInfo").Json({{"MediaSources", json::array({src})},
                                                              {"PlaySessionId", "ps1"}});
    json subs = src;
    for (int i = 0; i < 12; ++i) subs["MediaStreams"].push_back(Stream("Subtitle", 2 + i, "srt"));
    emby.server().On("POST", "/Items/n1/PlaybackInfo").Json({{"MediaSources", json::array({subs})},
                                                              {"PlaySessionId", "ps2"}});
    emby.server().On("GET", "/Videos/n1/src1/Subtitles/*")
        .Body("1\n00:00:00,000 --> 00:00:05,000\ncue\n")
        .StallBeforeHeaders(1s);
    for (const char* id : {"m1", "n1"}) {
      const std::string base = fmt::format("/Videos/{}/", id);
      emby.server().On("GET", base + "stream.mp4").ServeFile(clip, "video/mp4");
      emby.server().On("GET", base + "master.m3u8")
          .ServeFile(MediaDir() + "/hls/index.m3u8", "application/vnd.apple.mpegurl");
      emby.server().On("GET", base + "seg*").Handle([](const vesk::testing::RecordedRequest& r) {
        const std::string name = r.path.substr(r.path.rfind('/') + 1);
        if (name.find("..") != std::string::npos) return vesk::testing::Reply::Text(404, "");
        vesk::testing::Reply reply = vesk::testing::Reply::Text(200, ReadFile(MediaDir() + "/hls/" + name));
        reply.headers.Set("Content-Type", "video/mp2t");
        return reply;
      });
    }
    for (const char* path : {"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped"}) {
      emby.server().On("POST", path).Status(204).Body("");
    }
    emby.server().On("*", "/Videos/ActiveEncodings").Status(204).Body("");
  }
  std::string DirectURL() const { return emby.url() + "/Videos/m1/stream.mp4?Static=true"; }
  EmbyFixture emby;
};

Server* g_server = nullptr;

// playItem to the first ready snapshot with a position, on the UI thread.
void PlayFromApp(benchmark::State& state, const char* id, const char* mode) {
  vesk::testing::TempDir cache("orvan-bench-subs");
  AppHarness h(orvan::app::testing::SignedInto(g_server->emby));
  App& a = h.app();
  a.mpvAvailable = true;
  a.forceMPVForTesting = true;
  a.cacheDir = cache.path();
  a.playMode.Set(mode);
  orvan::emby::BaseItem it;
  it.ID = id;
  it.Name = "Clip";
  it.Type = "Movie";
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    a.playItem(it);
    const bool ok = h.StepUntil(
        [&] {
          const orvan::mpv::Snapshot snap = a.mpvSnap.Peek();
          return snap.Ready && snap.Position > 0;
        },
        20000);
    const auto t1 = clock_type::now();
    if (!ok) state.SkipWithError(("no position: " + a.playerErr.Peek()).c_str());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    a.stopPlayerSession(true, true);
    (void)a.WaitShutdown(5s);
    h.Step();
  }
}

void AppDirect(benchmark::State& state) { PlayFromApp(state, "m1", "auto"); }
void AppHLSSubs(benchmark::State& state) { PlayFromApp(state, "n1", "hls"); }
void AppHLS(benchmark::State& state) { PlayFromApp(state, "m1", "hls"); }

void BareLibmpv(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    bool playing = false;
    orvan::mpv::OpenOptions o;
    o.URL = g_server->DirectURL();
    o.OnUpdate = [&](const orvan::mpv::Snapshot& snap) {
      if (!snap.Ready || snap.Position <= 0) return;
      std::lock_guard lock(mu);
      playing = true;
      cv.notify_all();
    };
    const auto t0 = clock_type::now();
    auto p = orvan::mpv::Player::Open(std::move(o));
    if (!p) {
      state.SkipWithError(p.error().Message().c_str());
      break;
    }
    bool ok;
    {
      std::unique_lock lock(mu);
      ok = cv.wait_for(lock, 20s, [&] { return playing; });
    }
    const auto t1 = clock_type::now();
    if (!ok) state.SkipWithError("no position");
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    (*p)->Close();
  }
}

void OnHandoff(GstElement*, GstBuffer*, GstPad*, gpointer data) {
  static_cast<std::atomic<bool>*>(data)->store(true);
}

void PeerPlaybin(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<bool> first{false};
    const auto t0 = clock_type::now();
    GstElement* bin = gst_element_factory_make("playbin", nullptr);
    GstElement* vsink = gst_element_factory_make("fakesink", nullptr);
    GstElement* asink = gst_element_factory_make("fakesink", nullptr);
    if (!bin || !vsink || !asink) {
      state.SkipWithError("playbin or fakesink missing");
      break;
    }
    g_object_set(vsink, "signal-handoffs", TRUE, "sync", TRUE, nullptr);
    g_object_set(asink, "sync", TRUE, nullptr);
    g_signal_connect(vsink, "handoff", G_CALLBACK(OnHandoff), &first);
    const std::string url = g_server->DirectURL();
    g_object_set(bin, "uri", url.c_str(), "video-sink", vsink, "audio-sink", asink, nullptr);
    gst_element_set_state(bin, GST_STATE_PLAYING);
    const auto limit = clock_type::now() + 20s;
    GstBus* bus = gst_element_get_bus(bin);
    bool failed = false;
    while (!first.load() && clock_type::now() < limit && !failed) {
      if (GstMessage* m = gst_bus_timed_pop_filtered(bus, GST_MSECOND, GST_MESSAGE_ERROR)) {
        failed = true;
        gst_message_unref(m);
      }
    }
    const auto t1 = clock_type::now();
    gst_object_unref(bus);
    if (!first.load()) state.SkipWithError("no video buffer");
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    gst_element_set_state(bin, GST_STATE_NULL);
    gst_object_unref(bin);
  }
}

void Starts(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);
}

BENCHMARK(AppDirect)->Name("App/Direct")->Apply(Starts);
BENCHMARK(AppHLSSubs)->Name("App/HLSSubs")->Apply(Starts);
BENCHMARK(AppHLS)->Name("App/HLS")->Apply(Starts);
BENCHMARK(BareLibmpv)->Name("Bare/libmpv")->Apply(Starts);
BENCHMARK(PeerPlaybin)->Name("Peer/playbin")->Apply(Starts);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ::setenv("VESK_PLATFORM", "headless", 0);
  gst_init(&argc, &argv);
  Server server;
  g_server = &server;
  benchmark::RunSpecifiedBenchmarks();
  g_server = nullptr;
  benchmark::Shutdown();
  return 0;
}
