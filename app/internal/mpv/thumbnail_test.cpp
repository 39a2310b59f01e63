/*
 * Tests the picture functions by table first, then ExtractFrame on local clips, and last its
 * behaviour over HTTP against a fixture server. Sizes and brightness are judged on the JPEG
 * decoded back to pixels, so rendering, turning and encoding are checked together. The pool of
 * idle cores outlives each test; those that count its cores therefore drain it first, as leftovers
 * would shift the numbers.
 */
#include "app/internal/mpv/thumbnail.h"

#include <turbojpeg.h>

#include <thread>

#include <gtest/gtest.h>

#include "app/internal/mpv/test_media_test.h"
#include "framework/base/testing/fixture_server.h"

namespace orvan::mpv {
namespace {

struct Decoded {
  int width = 0, height = 0;
  Picture pic;
};

// If the header cannot be read, |pic| stays empty and FrameMeanLuma gives 0 for it, so the
// brightness checks fail as well.
Decoded DecodeJpeg(const std::string& jpeg) {
  Decoded d;
  tjhandle tj = tjInitDecompress();
  int sub = 0, cs = 0;
  auto* src = reinterpret_cast<const unsigned char*>(jpeg.data());
  if (tjDecompressHeader3(tj, src, jpeg.size(), &d.width, &d.height, &sub, &cs) == 0) {
    d.pic.width = d.width;
    d.pic.height = d.height;
    d.pic.stride = d.width * 4;
    d.pic.pixels.resize(static_cast<size_t>(d.pic.stride) * d.height);
    tjDecompress2(tj, src, jpeg.size(), d.pic.pixels.data(), d.width, d.pic.stride, d.height, TJPF_RGBX, 0);
  }
  tjDestroy(tj);
  return d;
}

// A one-colour picture whose rows are 8 bytes longer than the pixels need: a width of 5 gives a
// stride of 28, not 20. The padding stays 0.
Picture Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Picture p;
  p.width = w;
  p.height = h;
  p.stride = w * 4 + 8;  // a padded stride must be honoured
  p.pixels.assign(static_cast<size_t>(p.stride) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = p.Row(y) + x * 4;
      px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
    }
  return p;
}

TEST(ScaleThumbDimensions, Table) {
  struct Case {
    int w, h, m, want_w, want_h;
  };
  // 101x51 is below the limit and only made even. 1920x0 has no usable height and gets the 16:9
  // box of its limit. A limit of 10 is raised to 32, where 1080 * 32 / 1920 = 18. 3x3 rounds down
  // to 2x2.
  constexpr Case kCases[] = {
      {1920, 1080, 640, 640, 360}, {1080, 1920, 640, 360, 640}, {320, 240, 640, 320, 240},
      {101, 51, 640, 100, 50},     {0, 0, 640, 640, 360},       {1920, 0, 100, 100, 56},
      {1920, 1080, 10, 32, 18},    {3, 3, 640, 2, 2},           {1000, 1000, 500, 500, 500},
  };
  for (const auto& c : kCases) {
    auto [w, h] = ScaleThumbDimensions(c.w, c.h, c.m);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " @" << c.m;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " @" << c.m;
  }
}

TEST(QuarterTurnFor, Table) {
  struct Case {
    int64_t in;
    int want;
  };
  // 44, 45, 134, 135, 225 and 315 sit at the edges of the ranges. The others test wrapping: -270
  // and 450 both come to 90, and -720 to 0.
  constexpr Case kCases[] = {{0, 0},     {30, 0},    {44, 0},     {45, 90},   {90, 90},  {-270, 90},
                             {134, 90},  {135, 180}, {180, 180},  {225, 270}, {270, 270}, {-90, 270},
                             {315, 0},   {450, 90},  {-720, 0}};
  for (const auto& c : kCases) EXPECT_EQ(QuarterTurnFor(c.in), c.want) << c.in;
}

TEST(RotateRGBA, QuarterTurnsMovePixels) {
  // A 3x2 picture with one marked pixel at (0, 0).
  Picture p = Solid(3, 2, 0, 0, 0);
  p.Row(0)[0] = 200;
  struct Case {
    int angle, w, h, mx, my;
  };
  // The last two numbers say where the marked pixel must land. For 270 degrees nx = 0 and ny = 3 -
  // 1 - 0 = 2, the bottom left of the 2x3 result.
  constexpr Case kCases[] = {
      {90, 2, 3, 1, 0},   // clockwise: top-left goes to top-right
      {180, 3, 2, 2, 1},
      {270, 2, 3, 0, 2},
      {30, 3, 2, 0, 0},   // not a quarter turn: unchanged
  };
  for (const auto& c : kCases) {
    Picture r = RotateRGBA(p, c.angle);
    ASSERT_EQ(r.width, c.w) << c.angle;
    ASSERT_EQ(r.height, c.h) << c.angle;
    EXPECT_EQ(r.At(c.mx, c.my)[0], 200) << c.angle;
  }
}

TEST(FrameMeanLuma, Table) {
  EXPECT_DOUBLE_EQ(FrameMeanLuma(Picture{}), 0);
  EXPECT_NEAR(FrameMeanLuma(Solid(64, 32, 255, 255, 255)), 255, 1e-9);
  EXPECT_NEAR(FrameMeanLuma(Solid(64, 32, 0, 0, 0)), 0, 1e-9);
  // 0.299 * 100 = 29.9. At 5x3 the step is 1 and all 15 pixels are read; taking the zero padding
  // for pixels would pull the mean down.
  EXPECT_NEAR(FrameMeanLuma(Solid(5, 3, 100, 0, 0)), 29.9, 1e-9);
}

// JPEG is lossy, so the size is compared and not the pixels.
TEST(EncodeJpeg, RoundTripsSize) {
  auto jpeg = EncodeJpeg(Solid(40, 30, 10, 200, 30), 82);
  ASSERT_TRUE(jpeg) << jpeg.error().Message();
  auto d = DecodeJpeg(*jpeg);
  EXPECT_EQ(d.width, 40);
  EXPECT_EQ(d.height, 30);
  auto bad = EncodeJpeg(Picture{}, 82);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("mpv: jpeg encode failed: ")) << bad.error().Message();
}

// A blank path is refused before libmpv is even loaded. A cancelled context must come back as a
// cancellation and not as some mpv failure, and a missing file as a load error, which is not
// retried.
TEST(ExtractFrame, InputFailures) {
  auto empty = ExtractFrame(vesk::Context::Background(), "  ", 320);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "mpv: empty file path");

  auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
  cancel();
  auto cancelled = ExtractFrame(ctx, testing::ColourClip(), 320);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().IsCancelled()) << cancelled.error().Message();

  auto missing = ExtractFrame(vesk::Context::Background(), testing::MediaDir() + "/nope.mkv", 320);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("mpv: load error: ")) << missing.error().Message();
}

TEST(ExtractFrame, SizesAndRotation) {
  // Larger than 1280 on its long side, so that both the default width and the cap really scale it
  // down.
  std::string hd = testing::MakeClip(
      "hd.mkv", "-f lavfi -i testsrc2=size=1920x1080:rate=5:duration=2 -c:v libx264 -preset ultrafast");
  struct Case {
    const char* name;
    std::string path;
    int max;
    int want_w, want_h;
  };
  // The rotated clip expects its sides swapped, which happens after the scaling.
  const Case kCases[] = {
      {"width 0 is 640", hd, 0, 640, 360},
      {"over 1280 is capped", hd, 4000, 1280, 720},
      {"small video is not enlarged", testing::ColourClip(), 640, 320, 240},
      {"rotated turns portrait", testing::RotatedClip(), 640, 240, 320},
  };
  for (const auto& c : kCases) {
    auto jpeg = ExtractFrame(vesk::Context::Background(), c.path, c.max);
    ASSERT_TRUE(jpeg) << c.name << ": " << jpeg.error().Message();
    auto d = DecodeJpeg(*jpeg);
    EXPECT_EQ(d.width, c.want_w) << c.name;
    EXPECT_EQ(d.height, c.want_h) << c.name;
    // The right size alone could also come from a black picture; this shows that video was
    // rendered.
    EXPECT_GT(FrameMeanLuma(d.pic), 18) << c.name;
  }
}

// A black frame at 10 % is kept for short videos; from 8 s on the frame at 30 %
// replaces it when brighter.
TEST(ExtractFrame, DarkFrameRetry) {
  struct Case {
    int black_s, total_s;
    bool bright;
  };
  // With 2 s of black in 8 s, the 10 % mark at 0.8 s is dark and the 30 % mark at 2.4 s lies past
  // the black. A clip of 7 s gets no second try, so its dark frame at 0.7 s stays.
  constexpr Case kCases[] = {{3, 7, false}, {2, 8, true}};
  for (const auto& c : kCases) {
    auto jpeg = ExtractFrame(vesk::Context::Background(), testing::BlackThenColourClip(c.black_s, c.total_s), 320);
    ASSERT_TRUE(jpeg) << jpeg.error().Message();
    double luma = FrameMeanLuma(DecodeJpeg(*jpeg).pic);
    EXPECT_EQ(luma >= 18, c.bright) << c.total_s << " s, luma " << luma;
  }
}

TEST(ExtractFrame, PoolKeepsCoresAndReapsThem) {
  DrainThumbPoolForTesting();
  auto a = ExtractFrame(vesk::Context::Background(), testing::ColourClip(), 160);
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(IdleThumbWorkersForTesting(), 1);
  auto b = ExtractFrame(vesk::Context::Background(), testing::ColourClip(), 160);
  ASSERT_TRUE(b);
  EXPECT_EQ(IdleThumbWorkersForTesting(), 1) << "the pooled core was reused";
  // Concurrent calls: at most two cores come back to the pool.
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  // Four callers share two slots, so two have to wait. How many cores end up idle depends on
  // timing, hence an upper bound below.
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] { ok += ExtractFrame(vesk::Context::Background(), testing::ColourClip(), 160).has_value(); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 4);
  EXPECT_LE(IdleThumbWorkersForTesting(), 2);
  // 5 s ahead the cutoff is 4.8 s before the real time, so cores released just now stay. 10 s
  // ahead it is 0.2 s after it, and all of them go.
  ReapIdleThumbWorkersForTesting(5000);
  EXPECT_GE(IdleThumbWorkersForTesting(), 1) << "cores idle for less than 9.8 s stay";
  ReapIdleThumbWorkersForTesting(10000);
  EXPECT_EQ(IdleThumbWorkersForTesting(), 0);
}

// The reaping runs on the process timer and closes the cores from there: it must
// neither leave them open nor wait on its own run when it ends its timer.
TEST(ExtractFrame, IdleCoresCloseOnTheTimer) {
  DrainThumbPoolForTesting();
  ASSERT_TRUE(ExtractFrame(vesk::Context::Background(), testing::ColourClip(), 160));
  ASSERT_EQ(IdleThumbWorkersForTesting(), 1);
  // Up to 150 * 100 ms = 15 s, which leaves 5 s beyond the 10 s timer.
  for (int i = 0; i < 150 && IdleThumbWorkersForTesting() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(IdleThumbWorkersForTesting(), 0);
  // The pool works on after its timer ended.
  ASSERT_TRUE(ExtractFrame(vesk::Context::Background(), testing::ColourClip(), 160));
  EXPECT_EQ(IdleThumbWorkersForTesting(), 1);
  DrainThumbPoolForTesting();
}

}  // namespace
}  // namespace orvan::mpv

namespace orvan::mpv {
namespace {

using namespace std::chrono_literals;

// A core whose extraction ran out of time is closed, never pooled.
TEST(ExtractFrameHttp, TimedOutCoreIsNotReused) {
  auto server = vesk::testing::FixtureServer::Start();
  // The stall outlasts the caller's 300 ms by far, so it is the context that ends the wait.
  server->On("GET", "/thumbstream").ServeFile(testing::ColourClip()).StallBeforeHeaders(30s);
  DrainThumbPoolForTesting();
  // Puts one core into the pool for the stalled call to take. A count of 0 afterwards then means
  // that this core was closed.
  ASSERT_TRUE(ExtractFrame(vesk::Context::Background(), testing::ColourClip(), 160));
  ASSERT_EQ(IdleThumbWorkersForTesting(), 1);
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), 300ms);
  auto r = ExtractFrame(ctx, server->Url("/thumbstream"), 160);
  cancel();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().IsDeadline()) << r.error().Message();
  EXPECT_EQ(IdleThumbWorkersForTesting(), 0) << "the timed-out core went back to the pool";
  EXPECT_TRUE(ExtractFrame(vesk::Context::Background(), testing::ColourClip(), 160));
}

// A still of an https address whose certificate nothing here trusts is
// refused before any request is made.
TEST(ExtractFrameHttp, UntrustedCertificateIsRefused) {
  auto server = vesk::testing::FixtureServer::Start({.tls = true});
  server->On("GET", "/thumbstream").ServeFile(testing::ColourClip());
  auto r = ExtractFrame(vesk::Context::Background(), server->Url("/thumbstream"), 160);
  EXPECT_FALSE(r);
  // An empty request log shows that the connection ended before any HTTP was sent, and not that a
  // reply was thrown away.
  EXPECT_TRUE(server->Requests().empty()) << "a request reached a server whose certificate does not verify";
}

// A still of the range proxy's loopback address is read from it directly: a
// proxy named by the process's http_proxy would see the secret in its path, and
// could not reach this machine's loopback anyway.
TEST(ExtractFrameHttp, ProxyVariableIsPassedBy) {
  auto proxy = vesk::testing::FixtureServer::Start();
  // A request sent by way of the proxy would be counted here and get a 502, failing the extraction
  // too.
  proxy->On("GET", "*").Status(502);
  auto server = vesk::testing::FixtureServer::Start();
  server->On("GET", "/thumbstream").ServeFile(testing::ColourClip());
  // Makes the extraction start a new core while http_proxy is set, instead of using one made
  // before.
  DrainThumbPoolForTesting();
  ::setenv("http_proxy", proxy->Url().c_str(), 1);
  auto r = ExtractFrame(vesk::Context::Background(), server->Url("/thumbstream"), 160);
  ::unsetenv("http_proxy");
  EXPECT_TRUE(r) << r.error().Message();
  EXPECT_EQ(proxy->RequestCount(), 0u);
  EXPECT_GE(server->RequestCount(), 1u);
}

// Two extractions hold both slots; a third waits and gives up with its context
// without touching a core.
TEST(ExtractFrameHttp, ThirdCallWaitsForASlot) {
  auto server = vesk::testing::FixtureServer::Start();
  server->On("GET", "/thumbstream").ServeFile(testing::ColourClip()).StallBeforeHeaders(30s);
  // The holders end through cancel_slow, or after 3 s at the latest, well before the 30 s stall is
  // over.
  auto [slow_ctx, cancel_slow] = vesk::WithTimeout(vesk::Context::Background(), 3s);
  std::vector<std::thread> holders;
  for (int i = 0; i < 2; ++i)
    holders.emplace_back([&, ctx = slow_ctx] { (void)ExtractFrame(ctx, server->Url("/thumbstream"), 160); });
  // Two requests at the server prove that both slots are taken; started sooner, the third call
  // might win one of them.
  ASSERT_TRUE(server->WaitForRequests(2, 5000ms)) << "the two slow extractions did not start";
  DrainThumbPoolForTesting();
  // 300 ms is well within the holders' 3 s, so no slot comes free before this deadline.
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), 300ms);
  auto r = ExtractFrame(ctx, testing::ColourClip(), 160);
  cancel();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().IsDeadline()) << r.error().Message();
  cancel_slow();
  // Once both threads have ended, their slots are back, so the last call finds one free.
  for (auto& t : holders) t.join();
  EXPECT_TRUE(ExtractFrame(vesk::Context::Background(), testing::ColourClip(), 160)) << "slots were freed";
}

}  // namespace
}  // namespace orvan::mpv
