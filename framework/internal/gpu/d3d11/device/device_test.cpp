/*
 * Checks how devices are made, shared through leases and given back, and how the user's GPU choice
 * is parsed, all without a real driver. The fixture installs a fake platform before each test; a
 * test sets its switches, acquires leases or makes devices, then reads back the recorded creation
 * calls, releases and live objects. TearDown uninstalls the fake and expects no shared device to
 * remain, so a test must give back each shared lease it takes, by Release or by letting it go out
 * of scope.
 */
#include "framework/internal/gpu/d3d11/device/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace vesk::gpu::d3d11::device {
namespace {

// Each output pairs the answer EnumOutput returns with the description it writes, so even an
// undescribed output carries coordinates, which the code under test has to ignore.
struct fakeAdapter {
  std::vector<std::pair<Output, OutputDesc>> outputs;
  int32_t createResult = 0;  // D3D11CreateDevice on this adapter.
};

// A system with configurable drivers and adapters that counts every object it
// hands out and every release.
class fakePlatform final : public Platform {
 public:
  Status LoadCreate() override {
    if (!loads) return Fail(Error("d3d11: cannot load d3d11.dll: missing"));
    return Ok();
  }
  // A nonzero adapter decides the result by itself; the driver type matters only for the default
  // adapter.
  int32_t CreateDevice(Handle adapter, uint32_t driver, uint32_t flags, Handle* device, Handle* context) override {
    std::lock_guard<std::mutex> g(mu);
    // Recorded before the result is known, so failed attempts count in the tests' call totals too.
    calls.push_back({adapter, driver, flags});
    int32_t hr = 0;
    if (adapter != 0) {
      // Handle 1001 is index 1; at() throws for an index outside the list.
      hr = adapters.at(adapter - kAdapterBase).createResult;
    } else if (driver == kDriverHardware) {
      hr = hardware;
    } else if (driver == kDriverWARP) {
      hr = warp;
    }
    // Replaces whatever result was chosen above, so a refused video request reports this code even
    // when the driver has an error of its own.
    if ((flags & kFlagVideo) != 0 && !video) hr = static_cast<int32_t>(0x887a0004u);
    if (hr < 0) return hr;
    *device = next++;
    *context = next++;
    // The context's handle is one more than its device's, which lets a test name the context of
    // device old as old + 1.
    live[*device] = "device";
    live[*context] = "context";
    if (driver == kDriverWARP) warpDevices.insert(*device);
    return 0;
  }
  std::optional<std::vector<uint8_t>> GPUPreference() override { return preference; }
  Handle NewFactory() override {
    if (!factory) return 0;
    std::lock_guard<std::mutex> g(mu);
    // There is one factory handle, and live is keyed by handle, so two factories alive at once
    // would share an entry and the second release would fail the assertion in Release.
    live[kFactory] = "factory";
    return kFactory;
  }
  Handle EnumAdapter(Handle, uint32_t index) override {
    if (index >= adapters.size()) return 0;
    std::lock_guard<std::mutex> g(mu);
    live[kAdapterBase + index] = "adapter";
    return kAdapterBase + index;
  }
  Output EnumOutput(Handle adapter, uint32_t index, OutputDesc* out) override {
    const fakeAdapter& a = adapters.at(adapter - kAdapterBase);
    if (index >= a.outputs.size()) return Output::kNone;
    *out = a.outputs[index].second;
    return a.outputs[index].first;
  }
  int32_t RemovedReason(Handle device) override { return removed.contains(device) ? static_cast<int32_t>(0x887a0005u) : 0; }
  void Protect(Handle device) override { protectedDevices.insert(device); }
  void Release(Handle object) override {
    std::lock_guard<std::mutex> g(mu);
    auto it = live.find(object);
    // A fatal assertion returns from this function, so the lines below do not touch the end
    // iterator.
    ASSERT_NE(it, live.end()) << "released twice or never made: " << object;
    // The list keeps the order of release, which tests compare; factories and adapters are checked
    // through live alone.
    if (it->second == "device" || it->second == "context") released.push_back(object);
    live.erase(it);
  }

  struct call {
    Handle adapter;
    uint32_t driver, flags;
  };
  static constexpr Handle kFactory = 900;
  static constexpr Handle kAdapterBase = 1000;
  std::mutex mu;
  bool loads = true;
  bool factory = true;
  bool video = true;
  int32_t hardware = 0;
  int32_t warp = 0;
  std::optional<std::vector<uint8_t>> preference;
  std::vector<fakeAdapter> adapters;
  std::set<Handle> removed, protectedDevices, warpDevices;
  // Starts at 1 because 0 means no object. Two handles go to each device, so they stay below
  // kFactory while a test makes fewer than 450 devices.
  Handle next = 1;
  std::map<Handle, std::string> live;
  std::vector<Handle> released;  // devices and contexts
  std::vector<call> calls;
};

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPlatform(&p); }
  void TearDown() override {
    SetPlatform(nullptr);
    // The count is -1 when there is no shared device at all, which tells that state apart from a
    // number of leases.
    EXPECT_EQ(currentLeases(), -1) << "a shared device outlived its leases";
  }
  // Objects still alive, less adapters and factories the test never released.
  size_t liveDevices() {
    // A device and its context count separately, so one live pair gives 2.
    size_t n = 0;
    for (const auto& [h, kind] : p.live) n += kind == "device" || kind == "context";
    return n;
  }
  fakePlatform p;
};

// Two leases name one device and context, and only the release of the last one frees them.
TEST_F(DeviceTest, LeasesShareTheHardwareDeviceUntilTheLastGoes) {
  Result<Lease> a = Acquire(), b = Acquire();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->Software);
  EXPECT_EQ(a->Device, b->Device);
  EXPECT_EQ(a->Context, b->Context);
  EXPECT_EQ(currentLeases(), 2);
  EXPECT_TRUE(p.protectedDevices.contains(a->Device));
  // Copied out because Release sets the lease's own handle to zero.
  const Handle dev = a->Device, ctx = a->Context;
  a->Release();
  EXPECT_EQ(a->Device, 0u);
  EXPECT_TRUE(p.released.empty());
  a->Release();  // A second give-back releases nothing.
  EXPECT_EQ(currentLeases(), 1);
  b->Release();
  EXPECT_EQ(p.released, (std::vector<Handle>{ctx, dev}));  // Context before device.
  EXPECT_EQ(currentLeases(), -1);
  // Giving back again after the device is gone must not reach the platform, where it would count
  // as a double release.
  b->Release();
  EXPECT_EQ(p.released.size(), 2u);
}

// Invalidating takes the device away from later acquirers, while older leases keep it alive until
// they are given back.
TEST_F(DeviceTest, InvalidateMakesOlderLeasesReplaced) {
  Result<Lease> a = AcquireOnGPU(), b = AcquireOnGPU();
  ASSERT_TRUE(a && b);
  const Handle old = a->Device;
  EXPECT_FALSE(a->Replaced());
  b->Invalidate();
  EXPECT_TRUE(a->Replaced());
  EXPECT_TRUE(b->Replaced());
  Result<Lease> c = AcquireOnGPU();
  ASSERT_TRUE(c);
  EXPECT_NE(c->Device, old);
  EXPECT_FALSE(c->Replaced());
  // The count covers the current shared device only: c is in it, the older a and b are not.
  EXPECT_EQ(currentLeases(), 1);
  a->Release();
  b->Release();
  // The old pair goes when b, its last holder, lets go; c's device is untouched.
  EXPECT_THAT(p.released, ::testing::ElementsAre(old + 1, old));
  EXPECT_EQ(currentLeases(), 1);
  c->Release();
  EXPECT_EQ(liveDevices(), 0u);
}

TEST_F(DeviceTest, RemovedDeviceIsReplacedWithoutBeingReleased) {
  Result<Lease> a = AcquireOnGPU();
  ASSERT_TRUE(a);
  // Makes RemovedReason answer nonzero for this device, which the next acquire has to notice
  // before sharing it.
  p.removed.insert(a->Device);
  Result<Lease> b = AcquireOnGPU();
  ASSERT_TRUE(b);
  EXPECT_NE(b->Device, a->Device);
  // The lease a still holds the removed device, so it may not be released yet.
  EXPECT_TRUE(p.released.empty());
  EXPECT_TRUE(a->Replaced());
  a->Release();
  b->Release();
  EXPECT_EQ(liveDevices(), 0u);
}

TEST_F(DeviceTest, WarpLeasesStandAlone) {
  p.hardware = static_cast<int32_t>(0x887a0004u);
  Result<Lease> a = Acquire();
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_TRUE(a->Software);
  EXPECT_TRUE(p.warpDevices.contains(a->Device));
  // A software device is not entered as the shared one, so the count still says there is none.
  EXPECT_EQ(currentLeases(), -1);
  // With nothing shared to replace, invalidating a software lease leaves Replaced false.
  a->Invalidate();
  EXPECT_FALSE(a->Replaced());
  a->Release();
  EXPECT_EQ(p.released.size(), 2u);
  EXPECT_EQ(liveDevices(), 0u);
}

// The lease passes from the result to moved and then to other; the destructors of the emptied ones
// must give nothing back.
TEST_F(DeviceTest, MovedLeaseIsGivenBackOnce) {
  {
    Result<Lease> a = AcquireOnGPU();
    ASSERT_TRUE(a);
    Lease moved = std::move(*a);
    Lease other;
    other = std::move(moved);
    // Moving hands the lease on without adding to the count.
    EXPECT_EQ(currentLeases(), 1);
  }
  // One context and one device, released by the destructor at the end of the scope.
  EXPECT_EQ(p.released.size(), 2u);
}

// Acquire falls back to WARP and reports WARP's error when both drivers fail; AcquireOnGPU has no
// fallback and reports the hardware error.
TEST_F(DeviceTest, MakingErrors) {
  struct row {
    const char* name;
    bool loads;
    int32_t hardware, warp;
    const char* acquire;  // nullptr: a lease comes back
    const char* onGPU;
  };
  const row rows[] = {
      {"both drivers work", true, 0, 0, nullptr, nullptr},
      {"no hardware", true, static_cast<int32_t>(0x887a0004u), 0, nullptr, "d3d11: cannot create a device: 0x887a0004"},
      {"nothing works, WARP's error reported", true, static_cast<int32_t>(0x887a0004u),
       static_cast<int32_t>(0x80004005u), "d3d11: cannot create a device: 0x80004005",
       "d3d11: cannot create a device: 0x887a0004"},
      {"no library", false, 0, 0, "d3d11: cannot load d3d11.dll: missing", "d3d11: cannot load d3d11.dll: missing"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    p.loads = r.loads;
    p.hardware = r.hardware;
    p.warp = r.warp;
    Result<Lease> a = Acquire();
    // Success maps to an empty string, as does a null expectation, so one comparison covers both
    // outcomes and shows the message when a lease was not expected to fail.
    EXPECT_EQ(a ? std::string() : a.error().Message(), r.acquire ? r.acquire : "");
    Result<Lease> g = AcquireOnGPU();
    EXPECT_EQ(g ? std::string() : g.error().Message(), r.onGPU ? r.onGPU : "");
    if (a) a->Release();
    if (g) g->Release();
    // Each row must end with nothing alive, or the next would share this row's device and skip the
    // creation it means to test.
    EXPECT_EQ(liveDevices(), 0u);
  }
}

TEST_F(DeviceTest, CreationFlagsAndDrivers) {
  Result<Made> m = New();
  ASSERT_TRUE(m);
  ASSERT_EQ(p.calls.size(), 1u);
  EXPECT_EQ(p.calls[0].driver, kDriverHardware);
  EXPECT_EQ(p.calls[0].flags, kFlagBGRA);
  p.calls.clear();
  // Any negative result is a failure, so New goes on to its second driver.
  p.hardware = -1;
  m = New();
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->Software);
  ASSERT_EQ(p.calls.size(), 2u);
  EXPECT_EQ(p.calls[1].driver, kDriverWARP);
}

// With video refused, two calls carrying the video flag fail and the third, without it, succeeds.
TEST_F(DeviceTest, VideoDeviceFallsBackToNoVideo) {
  p.video = false;
  p.calls.clear();
  Result<Made> m = NewForVideo();
  ASSERT_TRUE(m) << m.error().Message();
  ASSERT_EQ(p.calls.size(), 3u);
  EXPECT_EQ(p.calls[0].flags, kFlagBGRA | kFlagVideo);
  EXPECT_EQ(p.calls[1].flags, kFlagBGRA | kFlagVideo);
  EXPECT_EQ(p.calls[2].flags, kFlagBGRA);
  p.video = true;
  p.calls.clear();
  m = NewForVideo();
  ASSERT_TRUE(m);
  EXPECT_EQ(p.calls.size(), 1u);
  EXPECT_EQ(p.calls[0].flags, kFlagBGRA | kFlagVideo);
  // The retry's error is the one reported.
  p.hardware = p.warp = static_cast<int32_t>(0x80004005u);
  // Attempts with the video flag now fail with a different code from plain ones, so the message
  // shows which attempt's error came back.
  p.video = false;
  m = NewForVideo();
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message(), "d3d11: cannot create a device: 0x80004005");
}

// Low byte first, as Windows stores text: G (0x47) becomes the bytes 47 00. The terminator adds
// two zero bytes.
std::vector<uint8_t> utf16(std::u16string_view s, bool terminator = true) {
  std::vector<uint8_t> b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c & 0xff));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  if (terminator) b.insert(b.end(), {0, 0});
  return b;
}

TEST(GPUPreference, Parsing) {
  struct row {
    std::vector<uint8_t> value;
    bool set;
  };
  // A lone byte after 32 bytes of complete text, 33 in all; the parser has to ignore the half unit
  // and still find the choice.
  std::vector<uint8_t> odd = utf16(u"GpuPreference=2;", false);
  odd.push_back('x');
  // 1036 units and a terminator make 2074 bytes, over the limit of 2048; the value below has 1016
  // units, 2032 bytes, and must still be read.
  std::vector<uint8_t> huge = utf16(std::u16string(1020, u' ') + u"GpuPreference=2;");
  std::vector<uint8_t> atLimit = utf16(std::u16string(1000, u' ') + u"GpuPreference=2;", false);
  ASSERT_GT(huge.size(), 2048u);
  ASSERT_LE(atLimit.size(), 2048u);
  // The digits are compared as text: 0 and an empty choice count as unset, but 00 counts as set.
  // The name is case sensitive and allows no space before the equals sign, while blanks around a
  // whole piece are dropped.
  const row rows[] = {
      {utf16(u"GpuPreference=2;"), true},
      {utf16(u"GpuPreference=1;"), true},
      {utf16(u"GpuPreference=0;"), false},
      {utf16(u"GpuPreference=;"), false},
      {utf16(u"GpuPreference=00;"), true},
      {utf16(u"SwapEffectUpgrade=0;GpuPreference=2;"), true},
      {utf16(u"SwapEffectUpgrade=1;  GpuPreference=0 ;"), false},
      {utf16(u"\tGpuPreference=2"), true},
      {utf16(u"GpuPreference=0;GpuPreference=2;"), false},  // The first such piece decides.
      {utf16(u"gpupreference=2;"), false},
      {utf16(u"GpuPreference =2;"), false},
      {utf16(u"GpuPreference=2", false), true},
      {utf16(u"GpuPreference=0", true), false},  // The terminator is not part of the text.
      {utf16(u"Other=1"), false},
      {{}, false},
      {odd, true},
      {huge, false},
      {atLimit, true},
      {{0xff, 0xfe, 0x00}, false},
  };
  for (size_t i = 0; i < std::size(rows); i++) {
    EXPECT_EQ(gpuPreferenceSet(rows[i].value), rows[i].set) << "row " << i;
  }
}

TEST_F(DeviceTest, PrimaryDisplayAdapter) {
  // The primary output is the attached one at the origin. The detached one has the same
  // coordinates, so a search by position alone would pick it wrongly.
  const OutputDesc primary{0, 0, true}, secondary{1920, 0, true}, detached{0, 0, false};
  struct row {
    const char* name;
    std::vector<fakeAdapter> adapters;
    std::optional<std::u16string> preference;
    bool factory;
    Handle adapter;  // the one the device was made on; 0 the default
    size_t createCalls;
  };
  const Handle a0 = fakePlatform::kAdapterBase, a1 = a0 + 1;
  const row rows[] = {
      {"primary on the first adapter", {{{{Output::kDescribed, primary}}}}, std::nullopt, true, a0, 1},
      {"primary on the second adapter",
       {{{{Output::kDescribed, secondary}}}, {{{Output::kDescribed, detached}, {Output::kDescribed, primary}}}},
       std::nullopt, true, a1, 1},
      {"creating on it fails: the default adapter",
       {{{{Output::kDescribed, primary}}, static_cast<int32_t>(0x80070057u)}}, std::nullopt, true, 0, 2},
      {"an output without a description is skipped",
       {{{{Output::kUndescribed, primary}}}, {{{Output::kDescribed, primary}}}}, std::nullopt, true, a1, 1},
      {"no primary output", {{{{Output::kDescribed, secondary}}}, {{}}}, std::nullopt, true, 0, 1},
      {"no factory", {{{{Output::kDescribed, primary}}}}, std::nullopt, false, 0, 1},
      {"user chose a GPU", {{{{Output::kDescribed, primary}}}}, u"GpuPreference=2;", true, 0, 1},
      {"user choice of 0 keeps the search", {{{{Output::kDescribed, primary}}}}, u"GpuPreference=0;", true, a0, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    p.adapters = r.adapters;
    p.factory = r.factory;
    p.preference = r.preference ? std::optional(utf16(*r.preference)) : std::nullopt;
    // One fake serves all rows, so calls of earlier rows would spoil the counts.
    p.calls.clear();
    Result<Lease> l = AcquireOnGPU();
    ASSERT_TRUE(l) << l.error().Message();
    ASSERT_EQ(p.calls.size(), r.createCalls);
    // The last call is the one that succeeded; in the row where creating fails, the first call
    // went to a0 and the second to the default.
    EXPECT_EQ(p.calls.back().adapter, r.adapter);
    // Direct3D rejects an explicit adapter combined with a hardware driver type, so the type has
    // to be unknown there.
    EXPECT_EQ(p.calls.back().driver, r.adapter != 0 ? kDriverUnknown : kDriverHardware);
    l->Release();
    // Factory, adapters and devices all given back.
    EXPECT_TRUE(p.live.empty());
  }
}

TEST_F(DeviceTest, ConcurrentAcquirersShareOneCreation) {
  std::vector<std::thread> threads;
  // Sized before any thread starts, so the elements stay in place and each thread writes only its
  // own.
  std::vector<Lease> leases(8);
  for (size_t i = 0; i < leases.size(); i++) {
    threads.emplace_back([&leases, i] {
      Result<Lease> l = AcquireOnGPU();
      // A failed acquire leaves an empty lease, which the count of 8 below would reveal.
      if (l) leases[i] = std::move(*l);
    });
  }
  for (std::thread& t : threads) t.join();
  // Eight acquirers racing for a missing device must lead to a single creation.
  EXPECT_EQ(p.calls.size(), 1u);
  EXPECT_EQ(currentLeases(), 8);
  const Handle shared = leases[0].Device;
  for (Lease& l : leases) {
    EXPECT_EQ(l.Device, shared);
    l.Release();
  }
  EXPECT_EQ(liveDevices(), 0u);
}

}  // namespace
}  // namespace vesk::gpu::d3d11::device
