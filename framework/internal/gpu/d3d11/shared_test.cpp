/*
 * Tests the shared device against a counting platform and recording device contexts, without a
 * real GPU. The fixture installs substitutes for the process-wide calls, and each device made gets
 * its own recorder, which logs calls and tracks live objects. The tests steer the substitutes
 * through fixture fields such as failAt, removedDevice and platform.hardware, then acquire and
 * release devices. Because the shared device is process-wide, each test has to give back every
 * reference it took; TearDown checks that no device or object is left.
 */
#include "framework/internal/gpu/d3d11/shared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>

#include "framework/base/testing/no_threads.h"
#include "framework/internal/gpu/d3d11/testing/platform.h"
#include "framework/internal/gpu/d3d11/testing/recorder.h"

namespace vesk::gpu::d3d11 {
namespace {

using testing::recorder;

using testing::countingPlatform;

class SharedDeviceTest : public ::testing::Test {
 protected:
  // Some tests call this again in their body to install the calls anew after changing a field.
  void SetUp() override {
    device::SetPlatform(&platform);
    setSharedCalls(makeCalls());
  }
  // The context and removed functions read the fixture's fields when they are called, while
  // partial is copied here. A change to partial therefore counts only after the calls are
  // installed again.
  sharedCalls makeCalls() {
    sharedCalls c;
    c.context = [this](device::Handle, device::Handle) {
      // A preparation makes its device on a background thread, so adding a recorder needs the
      // lock.
      std::lock_guard<std::mutex> g(mu);
      recorder& r = recs.emplace_back();
      r.failAt = failAt;
      r.featureLevel = featureLevel;
      return testing::forwardTo(r);
    };
    c.shaderSource = [](shaders& s) {
      // Any bytes that are not empty will do, since init rejects only empty bytecode before
      // handing it to the context.
      s.vs = s.ps = s.passVS = s.down = s.blur = Bytes{1, 2, 3, 4};
      return Ok();
    };
    // With removedDevice at 0 no device made here counts as removed.
    c.removed = [this](const sharedDevice& d) { return d.device == removedDevice; };
    c.partial = partial;
    return c;
  }
  void TearDown() override {
    // Checked before the substitutes are taken out, while the recorders still exist.
    EXPECT_EQ(currentDevice(), nullptr) << "a device outlived its references";
    EXPECT_EQ(preparedDevice(), nullptr);
    setSharedCalls({});
    device::SetPlatform(nullptr);
    for (recorder& r : recs) {
      EXPECT_TRUE(r.live.empty()) << "objects left alive";
      EXPECT_TRUE(r.badReleases.empty());
    }
  }
  countingPlatform platform;
  std::mutex mu;
  // A deque keeps references to earlier recorders valid when a later device adds one.
  std::deque<recorder> recs;
  int failAt = 0;
  uint32_t featureLevel = 0xb000;
  device::Handle removedDevice = 0;
  bool partial = true;
};

// Lets the creation calls of init fail one after the other. Every row has to end with nothing
// alive, whether the device was made or not.
TEST_F(SharedDeviceTest, EveryFailedCreationLeavesNothing) {
  struct row {
    int failAt;
    const char* err;  // nullptr: made
  };
  // failAt counts the fallible calls in the order init makes them, so a new or moved creation
  // shifts the rows after it. There are 16 such calls; at 17 none fails.
  const row rows[] = {
      {1, "d3d11: no DXGI device"},
      {2, nullptr},  // no ID3D11DeviceContext1: whole frames only
      {3, "d3d11: no adapter"},
      {4, "d3d11: DXGI 1.2 is required"},
      {5, "d3d11: cannot create the vertex shader"},
      {6, "d3d11: cannot create the pixel shader"},
      {7, "d3d11: cannot create the pass vertex shader"},
      {8, "d3d11: cannot create the down shader"},
      {9, "d3d11: cannot create the blur shader"},
      {10, "d3d11: cannot create the input layout"},
      {11, "d3d11: cannot create the blend state"},
      {12, "d3d11: cannot create the blend state of holes"},
      {13, "d3d11: cannot create the blend state of one color"},
      {14, "d3d11: cannot create the blend state of holes of one color"},
      {15, "d3d11: cannot create the rasterizer state"},
      {16, "d3d11: cannot create the sampler"},
      {17, nullptr},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.failAt);
    failAt = w.failAt;
    SetUp();
    const int releasedBefore = platform.released;
    Result<sharedDevice*> d = acquireDevice();
    if (w.err != nullptr) {
      ASSERT_FALSE(d);
      EXPECT_EQ(d.error().Message(), w.err);
      EXPECT_EQ(currentDevice(), nullptr);
    } else {
      ASSERT_TRUE(d) << d.error().Message();
      // Row 2 alone loses the optional context and still gets a device.
      EXPECT_EQ((*d)->ctx1 != 0, w.failAt != 2);
      releaseDevice(*d);
    }
    // Two releases per row, one for the device and one for the context. Fewer would be a leak on
    // the error path, more a double release.
    EXPECT_EQ(platform.released - releasedBefore, 2) << "the lease's device and context go back once";
    EXPECT_TRUE(recs.back().live.empty());
    EXPECT_TRUE(recs.back().badReleases.empty());
  }
}

// Checks what init passed to the context, as the recorder kept it, and then the order in which
// free works.
TEST_F(SharedDeviceTest, ObjectsAndTheirDescriptions) {
  Result<sharedDevice*> d = acquireDevice();
  ASSERT_TRUE(d) << d.error().Message();
  const recorder& r = recs.back();
  ASSERT_EQ(r.layout.size(), 14u);
  EXPECT_STREQ(r.layout[13].SemanticName, "TRANSFORM");
  EXPECT_EQ(r.layout[13].SemanticIndex, 2u);
  // Element 13 times 16 bytes per element.
  EXPECT_EQ(r.layout[13].AlignedByteOffset, 208u);
  EXPECT_STREQ(r.layout[5].SemanticName, "COLOR");
  EXPECT_EQ(r.layout[5].SemanticIndex, 2u);
  for (const inputElement& e : r.layout) {
    EXPECT_EQ(e.InputSlotClass, kPerInstance);
    EXPECT_EQ(e.InstanceDataStepRate, 1u);
    EXPECT_EQ(e.Format, kFormatRGBA32F);
  }
  // In the order of the rows in init: blend, holeBlend, overBlend, overHoleBlend.
  ASSERT_EQ(r.blends.size(), 4u);
  EXPECT_EQ(r.blends[0].RenderTarget[0].DestBlend, kBlendInvSrc1Color);
  EXPECT_EQ(r.blends[1].RenderTarget[0].SrcBlend, kBlendZero);
  EXPECT_EQ(r.blends[2].RenderTarget[0].DestBlendAlpha, kBlendInvSrcAlpha);
  EXPECT_EQ(r.blends[3].RenderTarget[0].SrcBlendAlpha, kBlendZero);
  EXPECT_EQ(r.raster.ScissorEnable, 1);
  EXPECT_EQ(r.raster.CullMode, kCullNone);
  EXPECT_EQ(r.sampler.AddressW, kAddressClamp);
  EXPECT_EQ((*d)->maxTexture, 16384);
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "SetMaximumFrameLatency 1"), 1);
  releaseDevice(*d);
  // Freed: state cleared and flushed first, then everything released.
  const auto clear = std::find(r.calls.begin(), r.calls.end(), "ClearState");
  ASSERT_NE(clear, r.calls.end());
  EXPECT_EQ(*(clear + 1), "Flush");
}

TEST_F(SharedDeviceTest, FeatureLevelTenGivesSmallerTextures) {
  // Feature level 10.1, below the level 11 from which init allows 16384.
  featureLevel = 0xa100;
  SetUp();
  Result<sharedDevice*> d = acquireDevice();
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)->maxTexture, 8192);
  releaseDevice(*d);
}

TEST_F(SharedDeviceTest, PartialPresentsOff) {
  partial = false;
  SetUp();
  Result<sharedDevice*> d = acquireDevice();
  ASSERT_TRUE(d);
  // With partial presents off init does not ask for the context at all, so the field keeps its 0.
  EXPECT_EQ((*d)->ctx1, 0u);
  releaseDevice(*d);
}

// Only the exact text "0" turns partial presents off; an unset variable, an empty one and longer
// texts leave them on.
TEST(SharedDevice, PartialValue) {
  EXPECT_TRUE(partialOn(nullptr));
  EXPECT_FALSE(partialOn("0"));
  EXPECT_TRUE(partialOn("00"));
  EXPECT_TRUE(partialOn("false"));
  EXPECT_TRUE(partialOn(""));
  EXPECT_TRUE(partialOn("0 "));
}

TEST_F(SharedDeviceTest, RenderersShareOneDeviceUntilTheLastGoes) {
  Result<sharedDevice*> a = acquireDevice(), b = acquireDevice();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ((*a)->refs, 2);
  EXPECT_FALSE(replaced(*a));
  releaseDevice(*a);
  // One of two references is gone, so the device stays current.
  EXPECT_EQ(currentDevice(), *b);
  releaseDevice(*b);
  EXPECT_EQ(recs.size(), 1u);
}

// Holds the task inside its acquisition so that all three Prepare calls meet a running
// preparation. They must share one task, and the two waiters must run in the order they were
// added.
TEST_F(SharedDeviceTest, PrepareRunsItsWaitersInOrderOnce) {
  // The task's device creation waits until both Prepare calls were made.
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  std::atomic<int> acquisitions{0};
  sharedCalls c = makeCalls();
  c.acquire = [started, &acquisitions] {
    acquisitions++;
    // Bounded, so that a test that fails before go is set does not leave the task hanging.
    started.wait_for(std::chrono::seconds(30));
    return device::Acquire();
  };
  setSharedCalls(c);
  std::mutex m;
  std::vector<int> order;
  std::promise<void> both;
  EXPECT_FALSE(Prepare([&] {
    std::lock_guard<std::mutex> g(m);
    order.push_back(1);
  }));
  EXPECT_FALSE(Prepare([&] {
    std::lock_guard<std::mutex> g(m);
    order.push_back(2);
    both.set_value();
  }));
  // Without a function no waiter is added, but the running task is still reported as not ready.
  EXPECT_FALSE(Prepare(nullptr));
  go.set_value();
  ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  {
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
  }
  EXPECT_EQ(acquisitions, 1) << "one task";
  // Certain by now: the task stores its result before it calls the waiters.
  EXPECT_TRUE(Prepare(nullptr)) << "prepared already";
  Result<sharedDevice*> d = acquireDevice();
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)->refs, 1) << "the renderer's reference replaces the preparation's";
  EXPECT_EQ(recs.size(), 1u) << "one device made";
  releaseDevice(*d);
}

// Refuses new threads so that Prepare cannot start its task, and expects the waiter to be called
// before Prepare returns.
TEST_F(SharedDeviceTest, PreparationThatCannotStartStillAnswersItsWaiter) {
  std::atomic<int> ran{0};
  {
    // Threads are refused only within this block; the preparation further down needs one.
    vesk::testing::NoNewThreads refuse;
    if (!refuse.active) GTEST_SKIP() << "thread starts cannot be refused here";
    EXPECT_FALSE(Prepare([&] { ran++; }));
  }
  EXPECT_EQ(ran, 1) << "the window would wait for the GPU for good";
  EXPECT_EQ(preparedDevice(), nullptr);
  // The next acquisition makes the device itself, and a later preparation
  // does not answer the old waiter again.
  Result<sharedDevice*> d = acquireDevice();
  ASSERT_TRUE(d);
  // True because a device is current, though it was never prepared.
  EXPECT_TRUE(Prepare(nullptr));
  // Drops the only reference, so that no device is current and the next Prepare has to start a
  // task.
  releaseDevice(*d);
  std::promise<void> done;
  EXPECT_FALSE(Prepare([&] { done.set_value(); }));
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The failed start emptied the waiter list, so the second preparation answers its own waiter
  // only.
  EXPECT_EQ(ran, 1);
  // Takes over the preparation's reference; without this the prepared device would outlive the
  // test.
  Result<sharedDevice*> again = acquireDevice();
  ASSERT_TRUE(again);
  releaseDevice(*again);
}

TEST_F(SharedDeviceTest, ReplacedLeaseGivesANewDeviceAndKeepsTheOld) {
  Result<sharedDevice*> old = acquireDevice();
  ASSERT_TRUE(old);
  ASSERT_TRUE((*old)->lease);
  EXPECT_FALSE((*old)->warp);
  // Another holder (the composition layer) invalidates the hardware lease.
  Result<device::Lease> other = device::AcquireOnGPU();
  ASSERT_TRUE(other);
  other->Invalidate();
  EXPECT_TRUE(replaced(*old));
  Result<sharedDevice*> now = acquireDevice();
  ASSERT_TRUE(now);
  EXPECT_NE(*now, *old);
  // The renderer's own reference is the only one; being current does not count as one.
  EXPECT_EQ((*old)->refs, 1);
  EXPECT_EQ(recs.size(), 2u);
  EXPECT_FALSE(recs[0].live.empty()) << "the old device lives for its renderer";
  // Frees the old device without touching the current one, which dropRef tells apart by address.
  releaseDevice(*old);
  EXPECT_TRUE(recs[0].live.empty());
  EXPECT_EQ(currentDevice(), *now);
  other->Release();
  releaseDevice(*now);
}

TEST_F(SharedDeviceTest, RemovedDeviceIsMadeAgain) {
  Result<sharedDevice*> old = acquireDevice();
  ASSERT_TRUE(old);
  // From here on the removal test reports the old device as lost. Nothing happens to it until the
  // next acquisition asks.
  removedDevice = (*old)->device;
  SetUp();
  Result<sharedDevice*> now = acquireDevice();
  ASSERT_TRUE(now);
  EXPECT_NE(*now, *old);
  EXPECT_TRUE(replaced(*old));
  releaseDevice(*old);
  releaseDevice(*now);
}

// An acquisition on a WARP device tries for hardware each time. The first retry fails and shares
// the WARP device; the second succeeds and replaces it.
TEST_F(SharedDeviceTest, WarpMovesToHardwareWhenItComes) {
  platform.hardware = false;
  Result<sharedDevice*> warp = acquireDevice();
  ASSERT_TRUE(warp) << warp.error().Message();
  EXPECT_TRUE((*warp)->warp);
  EXPECT_EQ(platform.protectedDevices.size(), 1u) << "WARP devices get multithread protection here";
  Result<sharedDevice*> still = acquireDevice();  // no hardware yet: stays on WARP
  ASSERT_TRUE(still);
  EXPECT_EQ(*still, *warp);
  releaseDevice(*still);
  platform.hardware = true;
  Result<sharedDevice*> hw = acquireDevice();
  ASSERT_TRUE(hw);
  EXPECT_FALSE((*hw)->warp);
  // The old renderer learns of the hardware device only through replaced and keeps drawing on WARP
  // until it releases.
  EXPECT_TRUE(replaced(*warp));
  EXPECT_FALSE(replaced(*hw));
  releaseDevice(*warp);
  releaseDevice(*hw);
}

}  // namespace
}  // namespace vesk::gpu::d3d11
