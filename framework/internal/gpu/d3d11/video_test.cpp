/*
 * Runs videoState against a recorder in place of the device context and checks the calls it logged
 * as text and the objects still live. The VideoPlanes tests cover upload, resizing and refusal of
 * frames in memory; the VideoShared tests cover opening, locking and ageing of shared handles.
 * Frame numbers are passed in by hand, so ageing needs no real frames. Most tests end with a sweep
 * of everything, after which nothing may be left live.
 */
#include "framework/internal/gpu/d3d11/video.h"

#include <gtest/gtest.h>

#include "framework/internal/gpu/d3d11/testing/recorder.h"

namespace vesk::gpu::d3d11 {
namespace {

using testing::recorder;

// A byte count of -1 sizes the plane from its stride; any count from 0 up overrides that, which
// lets a test cut a plane short without touching its stride.
std::shared_ptr<scene::Image> planesImage(int64_t w, int64_t h, int64_t lumaStride, int64_t chromaStride,
                                          int64_t lumaBytes = -1, int64_t chromaBytes = -1) {
  auto im = std::make_shared<scene::Image>();
  im->W = w;
  im->H = h;
  auto s = std::make_shared<scene::Surface>();
  const int64_t ch = (h + 1) / 2;
  s->Planes[0].Stride = lumaStride;
  s->Planes[0].Pix.resize(static_cast<size_t>(lumaBytes >= 0 ? lumaBytes : lumaStride * h));
  s->Planes[1].Stride = chromaStride;
  s->Planes[1].Pix.resize(static_cast<size_t>(chromaBytes >= 0 ? chromaBytes : chromaStride * ch));
  im->Surface = s;
  return im;
}

// Matches only at the start of a call, so "CreateTexture2D" counts every texture while a longer
// prefix picks one size and format.
int count(const recorder& r, const std::string& prefix) {
  int n = 0;
  for (const std::string& c : r.calls) n += c.rfind(prefix, 0) == 0;
  return n;
}

TEST(VideoPlanes, TexturesOfTheFrameAndItsHalfSizeChroma) {
  recorder r;
  videoState v;
  auto im = planesImage(1919, 1079, 1920, 1920);
  const Object view = v.surfaceView(r, *im, 1);
  ASSERT_NE(view, 0u);
  EXPECT_EQ(count(r, "CreateTexture2D 1919x1079 format 61"), 1);
  EXPECT_EQ(count(r, "CreateTexture2D 960x540 format 49"), 1);
  EXPECT_NE(v.chromaView(im->ID()), 0u);
  // One upload for each plane; the new version below adds two more, making 4.
  EXPECT_EQ(count(r, "UpdateSubresource"), 2);
  // Same version: nothing written again.
  EXPECT_EQ(v.surfaceView(r, *im, 2), view);
  EXPECT_EQ(count(r, "UpdateSubresource"), 2);
  // A new version is written in place.
  im->BumpVersion();
  EXPECT_EQ(v.surfaceView(r, *im, 3), view);
  EXPECT_EQ(count(r, "UpdateSubresource"), 4);
  EXPECT_EQ(count(r, "CreateTexture2D"), 2);
  v.sweep(r, 3, true);
  EXPECT_TRUE(r.live.empty());
  EXPECT_TRUE(r.badReleases.empty());
}

TEST(VideoPlanes, NewSizeMakesNewTextures) {
  recorder r;
  videoState v;
  auto im = planesImage(1280, 720, 1280, 1280);
  ASSERT_NE(v.surfaceView(r, *im, 1), 0u);
  // Only its surface is borrowed. im keeps its id, under which the planes are cached, so the old
  // entry has to be replaced rather than a second one added.
  auto bigger = planesImage(1920, 1080, 1920, 1920);
  im->W = 1920;
  im->H = 1080;
  im->Surface = bigger->Surface;
  im->BumpVersion();
  ASSERT_NE(v.surfaceView(r, *im, 2), 0u);
  EXPECT_EQ(count(r, "CreateTexture2D 1920x1080 format 61"), 1);
  // Two textures and two views; keeping the old ones as well would make eight.
  EXPECT_EQ(r.live.size(), 4u) << "the old textures were given back";
  v.sweep(r, 2, true);
  EXPECT_TRUE(r.live.empty());
}

TEST(VideoPlanes, FramesThatDoNotFitAreNotDrawn) {
  struct row {
    const char* name;
    int64_t w, h, lumaStride, chromaStride, lumaBytes, chromaBytes;
  };
  // The negative stride row gives its luma bytes outright, since -64 * 64 cast to size_t would ask
  // for an enormous buffer.
  const row rows[] = {
      {"short luma", 64, 64, 64, 64, 64 * 63, -1},
      {"short chroma", 64, 64, 64, 64, -1, 64 * 31},
      {"negative stride", 64, 64, -64, 64, 64 * 64, -1},
      {"empty frame", 0, 0, 0, 0, 0, 0},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.name);
    recorder r;
    videoState v;
    auto im = planesImage(w.w, w.h, w.lumaStride, w.chromaStride, w.lumaBytes, w.chromaBytes);
    if (im->Surface->Planes[1].Pix.empty()) im->Surface->Planes[1].Pix.resize(1);
    EXPECT_EQ(v.surfaceView(r, *im, 1), 0u);
    EXPECT_EQ(count(r, "UpdateSubresource"), 0);
    EXPECT_TRUE(r.live.empty());
  }
  // A frame that stops fitting keeps its textures but is not rewritten.
  recorder r;
  videoState v;
  auto im = planesImage(64, 64, 64, 64);
  ASSERT_NE(v.surfaceView(r, *im, 1), 0u);
  // Ten bytes are left of the 4096 that 64 rows of 64 need, so the frame is refused before any
  // upload and the count stays at the 2 of the first frame.
  im->Surface->Planes[0].Pix.resize(10);
  im->BumpVersion();
  EXPECT_EQ(v.surfaceView(r, *im, 2), 0u);
  EXPECT_EQ(count(r, "UpdateSubresource"), 2);
  v.sweep(r, 2, true);
}

TEST(VideoPlanes, TooLargeForTheDeviceGivesNoView) {
  recorder r;
  r.maxTexture = 8192;
  videoState v;
  // The luma plane is one pixel too wide for the device. It is created first, so its failure means
  // the chroma plane, 4097 wide and within the limit, is not attempted.
  auto im = planesImage(8193, 16, 8193, 8194);
  EXPECT_EQ(v.surfaceView(r, *im, 1), 0u);
  EXPECT_TRUE(r.live.empty());
  EXPECT_TRUE(v.planes.empty()) << "the next frame tries again";
}

std::shared_ptr<scene::Image> sharedImage(uint64_t handle, uint64_t id) {
  auto im = std::make_shared<scene::Image>();
  im->W = 64;
  im->H = 64;
  auto s = std::make_shared<scene::Surface>();
  s->Format = 1;
  s->Native = handle;
  s->NativeID = id;
  im->Surface = s;
  return im;
}

TEST(VideoShared, AcquiredOncePerFrameAndReleasedAtItsEnd) {
  recorder r;
  videoState v;
  auto im = sharedImage(0x44, 7);
  const Object a = v.surfaceView(r, *im, 1);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(v.surfaceView(r, *im, 1), a);
  EXPECT_EQ(count(r, "AcquireSync"), 1);
  // The logged call ends in the key, 0, and the wait, the 100 of kSharedWaitMs.
  EXPECT_EQ(count(r, "AcquireSync " + std::to_string(v.shared[7].mutex) + " 0 100"), 1);
  v.releaseShared(r);
  EXPECT_EQ(count(r, "ReleaseSync"), 1);
  EXPECT_TRUE(v.acquired.empty());
  // 68 is the handle 0x44 in decimal, as the recorder logs it.
  EXPECT_EQ(count(r, "OpenSharedResource1 68"), 1);
  v.sweep(r, 1, true);
  EXPECT_TRUE(r.live.empty());
  EXPECT_TRUE(r.badReleases.empty());
}

TEST(VideoShared, BusyMutexSkipsTheFrameWithoutReopening) {
  recorder r;
  videoState v;
  auto im = sharedImage(0x44, 7);
  ASSERT_NE(v.surfaceView(r, *im, 1), 0u);
  v.releaseShared(r);
  // Set for this one mutex, so the second frame times out while the cached texture stays in
  // shared; the third frame then needs no new open.
  r.acquireResult[v.shared[7].mutex] = kWaitTimeout;
  EXPECT_EQ(v.surfaceView(r, *im, 2), 0u);
  EXPECT_TRUE(v.acquired.empty());
  r.acquireResult.clear();
  EXPECT_NE(v.surfaceView(r, *im, 3), 0u);
  EXPECT_EQ(count(r, "OpenSharedResource1"), 1);
  v.releaseShared(r);
  v.sweep(r, 3, true);
  EXPECT_TRUE(r.live.empty());
}

TEST(VideoShared, IdleTexturesAreClosedAndReopened) {
  recorder r;
  videoState v;
  auto im = sharedImage(0x44, 7);
  ASSERT_NE(v.surfaceView(r, *im, 1), 0u);
  v.releaseShared(r);
  v.sweep(r, 241, false);
  EXPECT_EQ(v.shared.size(), 1u) << "240 frames idle: kept";
  v.sweep(r, 242, false);
  EXPECT_TRUE(v.shared.empty());
  EXPECT_NE(v.surfaceView(r, *im, 243), 0u);
  EXPECT_EQ(count(r, "OpenSharedResource1"), 2);
  v.releaseShared(r);
  v.sweep(r, 243, true);
  EXPECT_TRUE(r.live.empty());
}

TEST(VideoShared, FailuresGiveNoViewAndLeakNothing) {
  // Each round fails one step further along, so each has more to give back: a device opened before
  // the failure stays in device1 until the sweep, while a texture or mutex is freed by sharedView
  // itself.
  for (int failAt = 1; failAt <= 4; failAt++) {
    SCOPED_TRACE(failAt);
    recorder r;
    r.failAt = failAt;  // Device1, open, keyed mutex, view
    videoState v;
    auto im = sharedImage(0x44, 7);
    EXPECT_EQ(v.surfaceView(r, *im, 1), 0u);
    v.sweep(r, 1, true);
    EXPECT_TRUE(r.live.empty());
    EXPECT_TRUE(r.badReleases.empty());
  }
}

}  // namespace
}  // namespace vesk::gpu::d3d11
